#pragma once
// A file that names one thing (a pump's backup) is created under a name nobody else holds and is never
// replaced: written whole into a temporary file beside it, then linked in under its name, which fails
// when the name is taken rather than replacing what stands there.

#include <QByteArray>
#include <QString>

namespace kor {

struct NewFileResult {
    bool ok = false;
    QString path;   // the file written (a taken name gets "-2", "-3", ... before its extension)
    QString reason; // when not ok
};

// Tries `path`, then "STEM-2.EXT", "STEM-3.EXT", ... up to kNewFileAttempts names. The folder must exist.
// The temporary file is removed on every path.
constexpr int kNewFileAttempts = 1000;
NewFileResult WriteNewFile(const QString& path, const QByteArray& bytes);

} // namespace kor
