#pragma once
// Which calibration backup the file dialog of "Import from backup…" starts at: after a failed update the
// one that update took (the station keeps its path until another pump is read), otherwise the newest in
// the backup folder.

#include <QString>

namespace kor {

// `stationPath` when that file still exists; else the most recently written file of `folder`; else the
// folder itself (the dialog opens there with nothing chosen).
QString BackupToPreselect(const QString& folder, const QString& stationPath);

} // namespace kor
