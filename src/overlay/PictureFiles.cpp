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

// One entry of a type list: its description and its patterns.
struct FilterItem {
    std::string description;
    std::string patterns;  // separated by ';'
};

// The decoders' entries; with `keep`, each decoder with only those of its
// patterns that `keep` accepts, and left out when none is.
bool DecoderItems(ICodecs& codecs, std::vector<FilterItem>& items, const std::function<bool(std::string_view)>& keep) {
    std::vector<CodecInfo> decoders;
    if (!codecs.GetDecoders(decoders)) return false;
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
        items.push_back({d.description, std::move(patterns)});
    }
    return true;
}

// "description (patterns)|patterns|" per entry and a closing "|"; "||" for none.
std::string FilterTextOf(const std::vector<FilterItem>& items) {
    std::string filter;
    for (const FilterItem& i : items) {
        filter.append(i.description).append(" (").append(i.patterns).append(")|").append(i.patterns).append("|");
    }
    filter += "|";
    if (items.empty()) filter += "|";
    return filter;
}

// Whether one of the entry's patterns has the extension.
bool ClaimsExtension(const FilterItem& item, std::string_view extension) {
    const std::vector<CodecInfo> one{{"", "", item.patterns}};
    return ChooseEncoder(one, std::string("x.").append(extension)) == 0;
}

// The usual types first, in their order, then the others as one entry.
std::vector<FilterItem> UsualTypesFirst(std::vector<FilterItem> items) {
    std::vector<FilterItem> sorted;
    for (const char* usual : kUsualSaveTypes) {
        for (auto it = items.begin(); it != items.end(); ++it) {
            if (!ClaimsExtension(*it, usual)) continue;
            sorted.push_back(std::move(*it));
            items.erase(it);
            break;
        }
    }
    if (items.empty()) return sorted;
    FilterItem other{kOtherTypesText, {}};
    for (const FilterItem& i : items) {
        if (!other.patterns.empty()) other.patterns += ';';
        other.patterns += i.patterns;
    }
    sorted.push_back(std::move(other));
    return sorted;
}

}  // namespace

bool BuildFilterText(ICodecs& codecs, std::string& filter) {
    filter.clear();
    std::vector<FilterItem> items;
    if (!DecoderItems(codecs, items, nullptr)) return false;
    filter = FilterTextOf(items);
    return true;
}

bool BuildSaveFilterText(ICodecs& codecs, std::string& filter) {
    filter.clear();
    std::vector<CodecInfo> encoders;
    std::vector<FilterItem> items;
    if (!codecs.GetEncoders(encoders) ||
        !DecoderItems(codecs, items, [&](std::string_view pattern) { return ChooseEncoder(encoders, pattern) >= 0; })) {
        return false;
    }
    filter = FilterTextOf(UsualTypesFirst(std::move(items)));
    return true;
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
                                           const std::function<LocalTime()>& now, const SnapshotPicture& picture,
                                           bool askCreate) {
    if (stage.m_imgBack.IsNull()) return std::nullopt;
    const std::optional<std::vector<CodecInfo>> encoders = ListEncoders(codecs);
    FileDialogRequest request;
    request.save = true;
    request.initialName = MakeSnapshotName(now());
    BuildSaveFilterText(codecs, request.filter);
    request.defaultExtension = kDefaultExtension;
    request.overwritePrompt = true;
    request.createPrompt = askCreate;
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
    // Refused rather than written smaller than it is.
    const int width = job.picture->GetWidth(), height = job.picture->GetHeight();
    if (const char* reason = codecs.CannotHold(job.encoder, width, height)) {
        dialogs.ErrorBoxWithDetail(reason, std::to_string(width) + "×" + std::to_string(height));
        return std::nullopt;
    }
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
