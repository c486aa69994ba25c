#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVector>

// One annotation on the share frame: a free-hand stroke or a text note. It keeps the canvas size it was
// made on, so that it stretches with the canvas.
struct DrawingShape {
    int shapeType = 0;  // 1 stroke, 2 text
    int canvasWidth = 0;
    int canvasHeight = 0;
    QColor highlight{"#3affc5"};  // while the eraser hovers over it
    QVector<QPoint> points;       // a stroke's points, canvas coordinates
    QColor penColor{"#000000"};
    int penWidth = 0;
    QRect textRect;  // a text's box, canvas coordinates
    QString text;
    QColor textColor{"#000000"};
    int fontPointSize = 0;
};
