// Writes a tool's files below its output folder, making folders as needed, and remembers any failure.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>
#include <functional>
#include <vector>

namespace drawkit {

class ImageSaver {
public:
    // One look of a button or icon: the file name's ending and the colour it is drawn in.
    struct State {
        QString suffix;
        QColor colour;
    };

    explicit ImageSaver(const QString& root);

    // `name` is relative to the root, e.g. "LoginForm/close.png".
    bool png(const QImage& image, const QString& name);
    bool file(const QByteArray& data, const QString& name);
    // One picture per state, drawn by `draw` in the state's colour and saved as <stem><suffix>.png.
    bool states(const QString& stem, const std::function<QImage(const QColor&)>& draw,
                const std::vector<State>& states);

    // False once any file could not be written.
    bool ok() const { return m_ok; }

private:
    QString path(const QString& name) const;
    bool failed(const QString& path);

    QString m_root;
    bool m_ok = true;
};

}  // namespace drawkit
