#pragma once

#include <QList>
#include <QString>

class QTextDocument;

// What the chat window's input turns into when sent: every local picture file as its own message, in
// document order, then the text with the emoticons as their codes as one message.
struct InputWalk {
    QStringList picturePaths;
    QString text;  // simplified, also after the pictures left it; empty sends no text message
};

InputWalk walkInput(const QTextDocument* input);

// The local file named by a picture of the input ("file:///" + path), empty for any other name.
QString localPicturePath(const QString& imageName);
