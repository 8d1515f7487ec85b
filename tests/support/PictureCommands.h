// The picture commands as the main frame runs them, on the test's thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "overlay/PictureFiles.h"

// The open command with the chosen file opened at once.
inline void ChooseAndOpenPicture(OverlayStage& stage, IDialogs& dialogs, ICodecs& codecs, IPictureFrame& frame) {
    ChooseAndOpenPicture(dialogs, codecs, frame, [&](const std::string& path) {
        OpenPictureFile(stage, nullptr, dialogs, codecs, frame, path);
    });
}

// The save command with its write on this thread: the dialog and the copy,
// the write, and the box of how it went.
inline void SaveSnapshot(OverlayStage& stage, IDialogs& dialogs, ICodecs& codecs,
                         const std::function<LocalTime()>& now = GetLocalTime) {
    const std::optional<SnapshotJob> job = PrepareSnapshot(stage, dialogs, codecs, now);
    if (job) dialogs.AppMessageBox(SnapshotOutcomeText(WriteSnapshot(codecs, *job)));
}
