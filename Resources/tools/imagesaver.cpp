/*
 * Each save turns its name into a full path, creates the folder and writes; a failure is printed
 * and clears a flag that stays cleared, so a caller may save many files and ask once at the end.
 */
#include "imagesaver.h"

#include <QDir>
#include <QFile>
#include <cstdio>

namespace drawkit {

ImageSaver::ImageSaver(const QString& root) : m_root(root) {}

bool ImageSaver::png(const QImage& image, const QString& name) {
    const QString target = path(name);
    return image.save(target, "PNG") || failed(target);
}

bool ImageSaver::file(const QByteArray& data, const QString& name) {
    const QString target = path(name);
    QFile out(target);
    const bool written =
        out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(data) == data.size();
    // Closing flushes buffered bytes, so a late write error shows up in error() only afterwards.
    out.close();
    return (written && out.error() == QFileDevice::NoError) || failed(target);
}

bool ImageSaver::states(const QString& stem, const std::function<QImage(const QColor&)>& draw,
                        const std::vector<State>& states) {
    bool all = true;
    // &= does not short-circuit, so the later states are still written after one fails.
    for (const State& state : states) all &= png(draw(state.colour), stem + state.suffix + ".png");
    return all;
}

QString ImageSaver::path(const QString& name) const {
    const QString target = m_root + "/" + name;
    QDir().mkpath(target.left(target.lastIndexOf('/')));
    return target;
}

bool ImageSaver::failed(const QString& path) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    m_ok = false;
    return false;
}

}  // namespace drawkit
