// What the image-drawing tools share: canvases, pens, fills, glyph pictures and the command line.
#pragma once

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <functional>

class QPainter;

namespace drawkit {

class ImageSaver;

// A glyph drawn in one colour into the square r.
using Glyph = std::function<void(QPainter&, const QRectF&, const QColor&)>;

// A transparent w x h image.
QImage blank(int w, int h);
// A transparent w x h image painted by `paint` with antialiasing.
QImage drawn(int w, int h, const std::function<void(QPainter&)>& paint);
// A w x h image with `glyph` drawn into a centred square of `span` pixels.
QImage glyphImage(int w, int h, double span, const QColor& colour, const Glyph& glyph);
// Draws `glyph` as glyphImage does, in the colour it is given (for ImageSaver::states).
std::function<QImage(const QColor&)> glyphDrawer(int w, int h, double span, const Glyph& glyph);
// A close mark: two crossed strokes `span` long, on a disc that fills the image unless `disc` is
// transparent.
QImage cross(int size, double span, double width, const QColor& colour, const QColor& disc);

// A solid pen with round caps and joins.
QPen pen(const QColor& colour, double width);
// A linear gradient of two colours.
QLinearGradient gradient(const QPointF& from, const QPointF& to, const QColor& start, const QColor& end);
// Shapes drawn next are filled with `brush` and have no outline.
void solid(QPainter& p, const QBrush& brush);
void fillRoundedRect(QPainter& p, const QRectF& r, double radius, const QBrush& brush);
// A closed triangle a, b, c.
QPainterPath triangle(const QPointF& a, const QPointF& b, const QPointF& c);

// A tool's main after the application object: takes the output folder, the tool's one argument, and
// lets `draw` save into it. Returns the exit code: 2 (with the usage) without the folder, 1 when a file
// could not be written.
int run(int argc, char** argv, const char* folder, const std::function<void(ImageSaver&)>& draw);

}  // namespace drawkit
