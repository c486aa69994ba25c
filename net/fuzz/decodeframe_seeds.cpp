// Writes the frame decoder fuzzer's seed corpus and dictionary from the schema:
//   decodeframe_seeds net/fuzz
// gives net/fuzz/corpus/<TypeName> (one frame body each) and net/fuzz/decodeframe.dict.
#include <QDir>
#include <QFile>

#include <cstdio>

#include "decodeframeseeds.h"

namespace {
// Truncating matters when a seed gets shorter: the tail of the old file would otherwise stay
// behind it. A failed open and a short write both give false.
bool Write(const QString& path, const std::string& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}
}  // namespace

// Exits with 2 for a wrong argument count, 1 when something cannot be written and 0 on success.
// The first failure stops the run, and files written before it stay.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: decodeframe_seeds <net/fuzz directory>\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    // mkpath also succeeds when the directory exists, so the tool can be run again over an old
    // corpus.
    if (!dir.mkpath("corpus")) {
        std::fprintf(stderr, "decodeframe_seeds: cannot make %s/corpus\n", argv[1]);
        return 1;
    }
    int written = 0;
    for (const auto& seed : decodeframeseeds::Seeds()) {
        if (!Write(dir.filePath("corpus/" + QString::fromStdString(seed.first)), seed.second)) {
            std::fprintf(stderr, "decodeframe_seeds: cannot write the seed of %s\n", seed.first.c_str());
            return 1;
        }
        ++written;
    }
    if (!Write(dir.filePath("decodeframe.dict"), decodeframeseeds::Dictionary())) {
        std::fprintf(stderr, "decodeframe_seeds: cannot write the dictionary\n");
        return 1;
    }
    std::printf("%d seeds and the dictionary written to %s\n", written, argv[1]);
    return 0;
}
