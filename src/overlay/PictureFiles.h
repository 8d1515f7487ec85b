// Opening a picture as the overlay and saving the view as a snapshot file,
// over the dialogs and an image codec library reached through ICodecs.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Dialogs.h"
#include "image/CImage.h"
#include "stage/OverlayStage.h"

class OverlayBuildWorker;

inline constexpr char kMsgOverlayCreateFailed[] = "重ね画像の作成失敗";
inline constexpr char kMsgClipboardHasNoPicture[] = "クリップボードに画像がありません";
inline constexpr char kMsgSaved[] = "保存しました";
inline constexpr char kMsgSaveFailed[] = "保存失敗";
// The save dialog's refusals of a chosen name, before it asks anything.
inline constexpr char kMsgUnknownSaveType[] = "拡張子から画像の種類が分からないため保存できません";
inline constexpr char kMsgLinkToOtherUser[] = "リンク先が他のユーザーのファイルのため保存できません";
inline constexpr char kMsgLinkToSystem[] = "リンク先がシステムのフォルダにあるため保存できません";
inline constexpr char kDefaultExtension[] = "bmp";
// The open dialog's first entry: every type a decoder reads.
inline constexpr char kAllPicturesText[] = "すべての画像";
// The save dialog's last entry: every type written that is not among the
// usual ones (kUsualSaveTypes).
inline constexpr char kOtherTypesText[] = "その他";
// The refusals of a type whose files cannot hold the picture at its size
// (the library would write a smaller one); the detail gives the size.
inline constexpr char kMsgTooLargeForIcon[] = "アイコンの形式は 256×256 ピクセルまでのため保存できません";
inline constexpr char kMsgWbmpSize[] = "WBMP の形式ではこの大きさを正しく書けないため保存できません";
inline constexpr char kMsgIcnsSize[] = "ICNS の形式は 16〜1024 ピクセルの 2 のべき乗の正方形のみのため保存できません";

// One decoder or encoder of the codec library.
struct CodecInfo {
    std::string id;           // the library's own name for the codec
    std::string description;  // e.g. "PNG image"
    std::string patterns;     // "*.png" or "*.jpg;*.jpeg", separated by ';'
};

class ICodecs {
public:
    virtual ~ICodecs() = default;
    // The codec lists in the library's order; false when the library cannot
    // give them.
    virtual bool GetDecoders(std::vector<CodecInfo>& decoders) = 0;
    virtual bool GetEncoders(std::vector<CodecInfo>& encoders) = 0;
    // Decodes the file into an empty image of the file's size; false, image
    // empty, when it cannot. Callable from any thread.
    virtual bool Load(const std::string& path, CImage& image) = 0;
    // Load, given up (false, image empty) once `stop` is set, at the points
    // the library allows; by default only before it starts.
    virtual bool LoadUnlessStopped(const std::string& path, CImage& image, const std::atomic<bool>& stop) {
        if (!stop.load()) return Load(path, image);
        image.Destroy();
        return false;
    }
    // The picture's size from the file's header alone; false when the
    // library cannot tell it without decoding.
    virtual bool PictureSize(const std::string& path, int& width, int& height) {
        (void)path, (void)width, (void)height;
        return false;
    }
    // Writes the image with the encoder; the destination is replaced only by
    // a complete file. Callable from any thread.
    virtual bool Save(const CImage& image, const std::string& path, const CodecInfo& encoder) = 0;
    // Why the encoder's files cannot hold a picture of this size as it is
    // (one of the kMsg refusals), or null when they can.
    virtual const char* CannotHold(const CodecInfo& encoder, int width, int height) {
        (void)encoder, (void)width, (void)height;
        return nullptr;
    }
};

// What the picture command needs of the frame and its view.
class IPictureFrame {
public:
    virtual ~IPictureFrame() = default;
    // Runs the reset command to completion, which builds the overlay.
    virtual void SendReset() = 0;
    // Queues the view's ShowHandles.
    virtual void PostShowHandles() = 0;
    // Marks the whole view for repainting, without erasing.
    virtual void InvalidateView() = 0;
    // A file was read as the new picture (which may be empty when it could
    // not be decoded), before the reset that builds its overlay.
    virtual void PictureLoaded(const std::string& path) { (void)path; }
};

struct LocalTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
LocalTime GetLocalTime();

// The dialogs' type list: "description (patterns)|patterns|" per decoder and a
// closing "|"; "||" when there is none; empty (false) when the list cannot be had.
bool BuildFilterText(ICodecs& codecs, std::string& filter);
// The same for the save dialog, holding only what can be written: each
// decoder's patterns that an encoder claims, decoders left with none dropped.
// The usual types come first, in kUsualSaveTypes' order; every other type's
// patterns go into one closing entry, kOtherTypesText.
inline constexpr const char* kUsualSaveTypes[] = {"png", "jpg", "webp", "bmp", "tiff"};
bool BuildSaveFilterText(ICodecs& codecs, std::string& filter);

// Fourteen digits: year, month, day, hour, minute, second.
std::string MakeSnapshotName(const LocalTime& t);

// The extension of a path's last component from its last '.', the dot
// included; empty without a dot.
std::string_view PathExtension(std::string_view path);

// Index of the first encoder with a pattern whose extension equals the
// path's, letters compared without regard to case; -1 when none does.
int ChooseEncoder(const std::vector<CodecInfo>& encoders, std::string_view path);

// Saves the image with the encoder the path's extension chooses.
bool SaveImage(ICodecs& codecs, const CImage& image, const std::string& path);

// The open dialog: the path chosen, or none.
std::optional<std::string> ChoosePictureFile(IDialogs& dialogs, ICodecs& codecs);
// Command 32774: choose a file and leave its opening to `open` (the main
// frame decodes large pictures on a thread of their own); a cancel repaints.
void ChooseAndOpenPicture(IDialogs& dialogs, ICodecs& codecs, IPictureFrame& frame,
                          const std::function<void(const std::string&)>& open);
// The steps after the open dialog, for a path confirmed there or given at start.
// `worker` is where the stage's large builds go (the view's), or none: no
// build of it reads the picture once it is replaced, and a large build of
// the new one is left to finish there.
void OpenPictureFile(OverlayStage& stage, OverlayBuildWorker* worker, IDialogs& dialogs, ICodecs& codecs,
                     IPictureFrame& frame, const std::string& path);
// The same with the decoding left to `decode` (the clipboard's picture is no
// file): the picture shown goes first, then `decode` fills an empty image of
// the stage's storage, which is put in place. An empty path names no file.
void OpenDecodedPicture(OverlayStage& stage, OverlayBuildWorker* worker, IDialogs& dialogs, IPictureFrame& frame,
                        const std::string& path, const std::function<void(CImage&)>& decode);
// The same in two halves: the decoding, on any thread, into `picture` (empty
// when the file cannot be decoded or its picture can never make an
// overlay), then, on the user-interface thread, the decoded picture put in
// place of the stage's (fully opaque when m_view.openOpaque asks for it), the
// reset and the build (an empty path: the clipboard's picture).
void LoadPicture(ICodecs& codecs, const std::string& path, CImage& picture, const std::atomic<bool>* stop = nullptr);
void PutOpenedPicture(OverlayStage& stage, OverlayBuildWorker* worker, IDialogs& dialogs, IPictureFrame& frame,
                      const std::string& path, CImage& picture);
// The steps after m_imgPicture has been loaded, or left empty by a picture
// that could not be: the reset builds the overlay, then the handles show, or
// "重ね画像の作成失敗" when nothing was built.
void ShowLoadedPicture(OverlayStage& stage, OverlayBuildWorker* worker, IDialogs& dialogs, IPictureFrame& frame);

// A snapshot confirmed in the save dialog, to be written on any thread.
struct SnapshotJob {
    std::string target;               // the file replaced or created: the chosen path's link followed
    CodecInfo encoder;                // chosen by the chosen path's extension
    std::unique_ptr<CImage> picture;  // the back buffer's pixels as files take them
};

// Command 32794 on the user-interface thread up to the write: the dialog
// (which refuses a name of no type that can be written, and a link to
// another user's file or into a system folder, before it asks anything), the
// encoder and a copy of m_imgBack as it is when the user confirms. None when
// there is nothing to write: no back buffer, a cancel, a failure that has
// shown "保存失敗", or a type that cannot hold the picture (its reason shown,
// nothing written). `picture`, when given, makes the picture saved in place
// of m_imgBack (the clean output), at the same moment; false fails the save.
// `askCreate` false leaves out the question before a new file is made.
using SnapshotPicture = std::function<bool(CImage& picture)>;
std::optional<SnapshotJob> PrepareSnapshot(OverlayStage& stage, IDialogs& dialogs, ICodecs& codecs,
                                           const std::function<LocalTime()>& now = GetLocalTime,
                                           const SnapshotPicture& picture = nullptr, bool askCreate = true);
// Encodes and writes a prepared snapshot, on any thread; running out of
// memory fails the save as any failure does. True when saved.
bool WriteSnapshot(ICodecs& codecs, const SnapshotJob& job);
// The box of a finished save: "保存しました" or "保存失敗".
const char* SnapshotOutcomeText(bool saved);
