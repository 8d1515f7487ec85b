#include "overlay/PictureFiles.h"

#include <cstdio>
#include <ctime>
#include <new>

#include "common/Log.h"
#include "common/ReplaceFile.h"
#include "image/Draw.h"
#include "image/PixelConvert.h"
#include "overlay/BuildOverlay.h"
#include "overlay/OverlayBuildWorker.h"

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

}  // namespace

LocalTime GetLocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

namespace {

// The type list of the decoders; with `keep`, each decoder with only those of
// its patterns that `keep` accepts, and left out when none is.
bool BuildFilterTextOf(ICodecs& codecs, std::string& filter, const std::function<bool(std::string_view)>& keep) {
    filter.clear();
    std::vector<CodecInfo> decoders;
    if (!codecs.GetDecoders(decoders)) return false;
    bool any = false;
    for (const CodecInfo& d : decoders) {
        std::string patterns = keep ? std::string() : d.patterns;
        std::string_view rest = keep ? std::string_view(d.patterns) : std::string_view();
        while (!rest.empty()) {
            const size_t semi = rest.find(';');
            const std::string_view pattern = rest.substr(0, semi);
            if (keep(pattern)) {
                if (!patterns.empty()) patterns += ';';
                patterns.append(pattern);
            }
            rest.remove_prefix(semi == std::string_view::npos ? rest.size() : semi + 1);
        }
        if (keep && patterns.empty()) continue;
        filter.append(d.description).append(" (").append(patterns).append(")|").append(patterns).append("|");
        any = true;
    }
    filter += "|";
    if (!any) filter += "|";
    return true;
}

}  // namespace

bool BuildFilterText(ICodecs& codecs, std::string& filter) { return BuildFilterTextOf(codecs, filter, nullptr); }

bool BuildSaveFilterText(ICodecs& codecs, std::string& filter) {
    std::vector<CodecInfo> encoders;
    if (!codecs.GetEncoders(encoders)) {
        filter.clear();
        return false;
    }
    return BuildFilterTextOf(codecs, filter,
                             [&](std::string_view pattern) { return ChooseEncoder(encoders, pattern) >= 0; });
}

std::string MakeSnapshotName(const LocalTime& t) {
    char name[64];
    std::snprintf(name, sizeof name, "%.4d%.2d%.2d%.2d%.2d%.2d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return name;
}

std::string_view PathExtension(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
}

int ChooseEncoder(const std::vector<CodecInfo>& encoders, std::string_view path) {
    const std::string_view ext = PathExtension(path);
    if (ext.empty()) return -1;
    for (size_t i = 0; i < encoders.size(); ++i) {
        std::string_view rest = encoders[i].patterns;
        for (;;) {
            const size_t semi = rest.find(';');
            const std::string_view pattern = rest.substr(0, semi);
            if (EqualNoCase(PathExtension(pattern), ext)) return static_cast<int>(i);
            if (semi == std::string_view::npos) break;
            rest.remove_prefix(semi + 1);
        }
    }
    return -1;
}

bool SaveImage(ICodecs& codecs, const CImage& image, const std::string& path) {
    std::vector<CodecInfo> encoders;
    if (!codecs.GetEncoders(encoders)) return false;
    const int chosen = ChooseEncoder(encoders, path);
    if (chosen < 0) return false;
    return codecs.Save(image, path, encoders[static_cast<size_t>(chosen)]);
}

std::optional<std::string> ChoosePictureFile(IDialogs& dialogs, ICodecs& codecs) {
    FileDialogRequest request;
    BuildFilterText(codecs, request.filter);
    request.allTypesText = kAllPicturesText;
    request.defaultExtension = kDefaultExtension;
    request.fileMustExist = true;
    return dialogs.ChooseFile(request);
}

void ChooseAndOpenPicture(IDialogs& dialogs, ICodecs& codecs, IPictureFrame& frame,
                          const std::function<void(const std::string&)>& open) {
    const std::optional<std::string> path = ChoosePictureFile(dialogs, codecs);
    if (!path) {
        frame.InvalidateView();
        return;
    }
    open(*path);
}

void OpenPictureFile(OverlayStage& stage, OverlayBuildWorker* worker, IDialogs& dialogs, ICodecs& codecs,
                     IPictureFrame& frame, const std::string& path) {
    OpenDecodedPicture(stage, worker, dialogs, frame, path,
                       [&](CImage& picture) { LoadPicture(codecs, path, picture); });
}

void OpenDecodedPicture(OverlayStage& stage, OverlayBuildWorker* worker, IDialogs& dialogs, IPictureFrame& frame,
                        const std::string& path, const std::function<void(CImage&)>& decode) {
    // The picture shown goes before the next is decoded: only one is held.
    if (worker != nullptr) worker->Discard();
    stage.m_imgPicture.Destroy();
    CImage picture(stage.m_pAllocator);
    decode(picture);
    PutOpenedPicture(stage, worker, dialogs, frame, path, picture);
}

void LoadPicture(ICodecs& codecs, const std::string& path, CImage& picture, const std::atomic<bool>* stop) {
    picture.Destroy();
    if (stop != nullptr) {
        codecs.LoadUnlessStopped(path, picture, *stop);
    } else {
        codecs.Load(path, picture);
    }
    // A picture too large for any overlay is let go at once: it would only
    // hold its memory.
    if (!picture.IsNull() && !PictureCanMakeOverlay(picture.GetWidth(), picture.GetHeight())) picture.Destroy();
}

void PutOpenedPicture(OverlayStage& stage, OverlayBuildWorker* worker, IDialogs& dialogs, IPictureFrame& frame,
                      const std::string& path, CImage& picture) {
    // No build may read the picture that goes.
    if (worker != nullptr) worker->Discard();
    stage.m_imgPicture.Destroy();
    stage.m_imgPicture.Swap(picture);
    if (stage.m_view.openOpaque && !stage.m_imgPicture.IsNull()) stage.m_byAlpha = 255;
    DebugLog(stage.m_pLog, (path.empty() ? std::string("clipboard") : path) + "\n");
    frame.PictureLoaded(path);
    ShowLoadedPicture(stage, worker, dialogs, frame);
}

void ShowLoadedPicture(OverlayStage& stage, OverlayBuildWorker* worker, IDialogs& dialogs, IPictureFrame& frame) {
    // The reset builds the overlay from the new picture (a file that could
    // not be decoded left it empty, and the build reports it); building it
    // again would give the same result at twice the cost, and a failure's
    // box twice.
    const uint32_t builds = stage.m_view.overlayBuilds;
    frame.SendReset();
    // A large overlay is still being built: the frame finishes the open when
    // it is in place (or refused).
    if (worker != nullptr && worker->Pending()) return;
    if (stage.m_view.overlayBuilds == builds) {
        dialogs.AppMessageBox(kMsgOverlayCreateFailed);
        return;
    }
    frame.PostShowHandles();
    frame.InvalidateView();
}

namespace {

// The save dialog's look at a chosen path, with the encoders listed once for
// the command (none when the library cannot list them: the save then fails
// itself, as specified). A name no encoder claims is refused, and so is a
// symbolic link to another user's file or into a system folder (a path the
// dialog gives without the link is the user's own choice); otherwise it
// names the file a link leads to, which is the one replaced, the link
// staying a link.
SaveChoice CheckPathWith(const std::optional<std::vector<CodecInfo>>& encoders, const std::string& path) {
    SaveChoice choice;
    if (encoders && ChooseEncoder(*encoders, path) < 0) {
        choice.refusal = kMsgUnknownSaveType;
        choice.detail = path.substr(path.find_last_of('/') + 1);
        return choice;
    }
    ReplaceTarget target;
    if (!FindReplaceTarget(path, target) || !target.throughLink) return choice;
    if (target.systemFolder || target.otherOwner) {
        choice.refusal = target.systemFolder ? kMsgLinkToSystem : kMsgLinkToOtherUser;
        choice.detail = path + " → " + target.path;
        return choice;
    }
    choice.replaced = target.path;
    return choice;
}

std::optional<std::vector<CodecInfo>> ListEncoders(ICodecs& codecs) {
    std::vector<CodecInfo> encoders;
    if (!codecs.GetEncoders(encoders)) return std::nullopt;
    return encoders;
}

}  // namespace

std::optional<SnapshotJob> PrepareSnapshot(OverlayStage& stage, IDialogs& dialogs, ICodecs& codecs,
                                           const std::function<LocalTime()>& now, const SnapshotPicture& picture) {
    if (stage.m_imgBack.IsNull()) return std::nullopt;
    const std::optional<std::vector<CodecInfo>> encoders = ListEncoders(codecs);
    FileDialogRequest request;
    request.save = true;
    request.initialName = MakeSnapshotName(now());
    BuildSaveFilterText(codecs, request.filter);
    request.defaultExtension = kDefaultExtension;
    request.overwritePrompt = true;
    request.createPrompt = true;
    request.checkChoice = [encoders](const std::string& path) { return CheckPathWith(encoders, path); };
    const std::optional<std::string> path = dialogs.ChooseFile(request);
    if (!path) return std::nullopt;
    DebugLog(stage.m_pLog, *path + "\n");

    // Looked at again: what the path leads to may have changed since the
    // dialog asked.
    const SaveChoice choice = CheckPathWith(encoders, *path);
    const int chosen = encoders ? ChooseEncoder(*encoders, *path) : -1;
    // The view may keep its picture in the window's 32-bit layout; the file
    // gets the 24-bit bitmap either way, taken now: the view goes on painting.
    SnapshotJob job;
    job.picture = std::make_unique<CImage>(stage.m_pAllocator);
    CImage made(stage.m_pAllocator);
    const bool taken = picture ? picture(made) && CopyToBitmap24(made, *job.picture)
                               : CopyToBitmap24(stage.m_imgBack, *job.picture);
    if (chosen < 0 || !choice.refusal.empty() || !taken) {
        dialogs.AppMessageBox(kMsgSaveFailed);
        return std::nullopt;
    }
    job.target = choice.replaced.empty() ? *path : choice.replaced;
    job.encoder = (*encoders)[static_cast<size_t>(chosen)];
    return job;
}

bool WriteSnapshot(ICodecs& codecs, const SnapshotJob& job) {
    try {
        return codecs.Save(*job.picture, job.target, job.encoder);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

const char* SnapshotOutcomeText(bool saved) { return saved ? kMsgSaved : kMsgSaveFailed; }
