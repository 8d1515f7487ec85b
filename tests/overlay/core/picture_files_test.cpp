#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "overlay/BuildOverlay.h"
#include "overlay/PictureFiles.h"
#include "support/ImageTestUtil.h"
#include "support/PictureCommands.h"
#include "support/ScriptedDialogs.h"
#include "support/TestState.h"

namespace {

class FakeCodecs : public ICodecs {
public:
    bool GetDecoders(std::vector<CodecInfo>& d) override {
        d = decoders;
        return available;
    }
    bool GetEncoders(std::vector<CodecInfo>& e) override {
        e = encoders;
        return available;
    }
    bool Load(const std::string& path, CImage& image) override {
        loaded.push_back(path);
        if (const auto blank = blanks.find(path); blank != blanks.end()) {
            return image.Create(blank->second.first, blank->second.second, 1);
        }
        const auto it = pictures.find(path);
        if (it == pictures.end()) return false;
        if (!image.Create(it->second, it->second, 24)) return false;
        for (int y = 0; y < it->second; ++y) {
            for (int x = 0; x < it->second; ++x) SetPixel(image, x, y, 200, 100, 50);
        }
        return true;
    }
    bool Save(const CImage& image, const std::string& path, const CodecInfo& encoder) override {
        saved.push_back(path + " as " + encoder.id + " " + std::to_string(image.GetWidth()));
        return saveResult;
    }

    // PNG files here hold pictures up to `pngHoldsUpTo` pixels a side (0: any).
    const char* CannotHold(const CodecInfo& encoder, int width, int height) override {
        const bool tooLarge = pngHoldsUpTo > 0 && (width > pngHoldsUpTo || height > pngHoldsUpTo);
        return encoder.id == "image/png" && tooLarge ? kMsgTooLargeForIcon : nullptr;
    }

    int pngHoldsUpTo = 0;
    bool available = true;
    std::vector<CodecInfo> decoders{{"image/bmp", "Windows BMP image", "*.bmp;*.dib"},
                                    {"image/gif", "GIF image", "*.gif"},
                                    {"image/jpeg", "JPEG image", "*.jpg;*.jpeg;*.jpe"}};
    std::vector<CodecInfo> encoders{{"image/bmp", "Windows BMP image", "*.bmp;*.dib"},
                                    {"image/jpeg", "JPEG image", "*.jpg;*.jpeg;*.jpe"},
                                    {"image/png", "PNG image", "*.png"}};
    std::map<std::string, int> pictures;                // path -> side of a square picture
    std::map<std::string, std::pair<int, int>> blanks;  // path -> size of a 1-bit picture left blank
    std::vector<std::string> loaded, saved;
    bool saveResult = true;
};

// The frame's part of opening a picture, with the reset carried out as the
// frame does it.
class FakeFrame : public IPictureFrame {
public:
    FakeFrame(OverlayStage& stage, IDialogs& dialogs) : m_stage(stage), m_dialogs(dialogs) {}
    void SendReset() override {
        calls.push_back("reset");
        m_stage.m_fZoom = 1.0f;
        m_stage.m_fAngle = 0.0f;
        m_stage.m_nOverlayX = 0;
        m_stage.m_nOverlayY = 0;
        BuildOverlay(m_stage, m_dialogs);
    }
    void PostShowHandles() override { calls.push_back("post show handles"); }
    void InvalidateView() override { calls.push_back("invalidate"); }
    std::vector<std::string> calls;

private:
    OverlayStage& m_stage;
    IDialogs& m_dialogs;
};

TEST(PictureFiles, FilterTextFromTheDecoders) {
    FakeCodecs codecs;
    std::string filter;
    EXPECT_TRUE(BuildFilterText(codecs, filter));
    EXPECT_EQ(filter,
              "Windows BMP image (*.bmp;*.dib)|*.bmp;*.dib|GIF image (*.gif)|*.gif|"
              "JPEG image (*.jpg;*.jpeg;*.jpe)|*.jpg;*.jpeg;*.jpe||");
    codecs.decoders.clear();
    EXPECT_TRUE(BuildFilterText(codecs, filter));
    EXPECT_EQ(filter, "||");
    codecs.available = false;
    EXPECT_FALSE(BuildFilterText(codecs, filter));
    EXPECT_EQ(filter, "");
}

TEST(PictureFiles, SaveFilterTextHoldsOnlyWhatCanBeWritten) {
    FakeCodecs codecs;
    codecs.decoders = {{"image/gif", "GIF image", "*.gif"},
                       {"image/tiff", "TIFF image", "*.tif;*.tiff"},
                       {"image/bmp", "Windows BMP image", "*.bmp;*.dib"}};
    codecs.encoders = {{"image/tiff", "TIFF image", "*.TIFF"}, {"image/bmp", "Windows BMP image", "*.bmp"}};
    std::string filter;
    EXPECT_TRUE(BuildSaveFilterText(codecs, filter));
    EXPECT_EQ(filter, "Windows BMP image (*.bmp)|*.bmp|TIFF image (*.tiff)|*.tiff||");  // the usual order
    codecs.encoders.clear();
    EXPECT_TRUE(BuildSaveFilterText(codecs, filter));
    EXPECT_EQ(filter, "||");
    codecs.available = false;
    EXPECT_FALSE(BuildSaveFilterText(codecs, filter));
    EXPECT_EQ(filter, "");
}

TEST(PictureFiles, SnapshotNameIsFourteenDigits) {
    EXPECT_EQ(MakeSnapshotName({2024, 1, 31, 23, 59, 59}), "20240131235959");
    EXPECT_EQ(MakeSnapshotName({5, 2, 3, 4, 5, 6}), "00050203040506");
    EXPECT_EQ(MakeSnapshotName({2000, 12, 1, 0, 0, 0}), "20001201000000");
}

TEST(PictureFiles, EncoderChosenByExtensionWithoutRegardToCase) {
    FakeCodecs codecs;
    struct Case {
        const char* path;
        int encoder;
    } cases[] = {
        {"/tmp/x.BMP", 0},   {"/tmp/x.bmp", 0}, {"x.Bmp", 0},          {"/a/b/snap.dib", 0},
        {"/tmp/x.JPEG", 1},  {"/tmp/x.jpe", 1}, {"/tmp/a.b/x.png", 2}, {"/tmp/x.tar.png", 2},
        {"/tmp/x.gif", -1},  {"/tmp/x", -1},    {"/tmp/a.bmp/x", -1},  {"/tmp/x.", -1},
        {"/tmp/x.bmpx", -1}, {"", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(ChooseEncoder(codecs.encoders, c.path), c.encoder) << c.path;
    // A pattern without an extension never matches a path without one.
    EXPECT_EQ(ChooseEncoder({{"x", "odd", "*"}}, "/tmp/noext"), -1);
    EXPECT_EQ(PathExtension("/a.b/c"), "");
    EXPECT_EQ(PathExtension("*.BMP"), ".BMP");
}

class PictureCommands : public ::testing::Test {
protected:
    PictureCommands() { stage.SetImageAllocator(&allocator); }
    TestAllocator allocator;
    OverlayStage stage;
    ScriptedDialogs dialogs;
    FakeCodecs codecs;
    FakeFrame frame{stage, dialogs};
};

// The usual screenshot types first, in their order whatever the library's,
// and every other type written under one entry at the end.
TEST(PictureFiles, SaveFilterTextPutsTheUsualTypesFirstAndTheRestUnderOther) {
    FakeCodecs codecs;
    codecs.decoders = {{"image/bmp", "BMP", "*.bmp"},    {"image/x-icon", "ICO", "*.ico;*.cur"},
                       {"image/gif", "GIF", "*.gif"},    {"image/tiff", "TIFF", "*.tif;*.tiff"},
                       {"image/webp", "WebP", "*.webp"}, {"image/jpeg", "JPEG", "*.jpg;*.jpeg"},
                       {"image/xbm", "XBM", "*.xbm"},    {"image/png", "PNG", "*.png"}};
    codecs.encoders = codecs.decoders;
    codecs.encoders.erase(codecs.encoders.begin() + 2);  // GIF is read only
    std::string filter;
    ASSERT_TRUE(BuildSaveFilterText(codecs, filter));
    EXPECT_EQ(filter,
              "PNG (*.png)|*.png|JPEG (*.jpg;*.jpeg)|*.jpg;*.jpeg|WebP (*.webp)|*.webp|BMP (*.bmp)|*.bmp|"
              "TIFF (*.tif;*.tiff)|*.tif;*.tiff|その他 (*.ico;*.cur;*.xbm)|*.ico;*.cur;*.xbm||");
    // Without WebP and with nothing else, there is no other entry.
    codecs.encoders = {{"image/png", "PNG", "*.png"}, {"image/bmp", "BMP", "*.bmp"}};
    ASSERT_TRUE(BuildSaveFilterText(codecs, filter));
    EXPECT_EQ(filter, "PNG (*.png)|*.png|BMP (*.bmp)|*.bmp||");
    // The open dialog's list keeps the library's order.
    ASSERT_TRUE(BuildFilterText(codecs, filter));
    EXPECT_EQ(filter.substr(0, 18), "BMP (*.bmp)|*.bmp|");
}

TEST_F(PictureCommands, OpenCancelledOnlyRepaints) {
    stage.m_nOverlayX = 7;
    ChooseAndOpenPicture(stage, dialogs, codecs, frame);
    ASSERT_EQ(dialogs.requests.size(), 1u);
    const FileDialogRequest& r = dialogs.requests[0];
    EXPECT_FALSE(r.save);
    EXPECT_EQ(r.defaultExtension, "bmp");
    EXPECT_TRUE(r.initialName.empty());
    EXPECT_TRUE(r.fileMustExist);
    EXPECT_EQ(r.filter.substr(0, 31), "Windows BMP image (*.bmp;*.dib)");
    EXPECT_EQ(frame.calls, std::vector<std::string>{"invalidate"});
    EXPECT_EQ(stage.m_nOverlayX, 7);
    EXPECT_TRUE(codecs.loaded.empty());
}

// The open dialog is asked for its entry of every type before the decoders'
// own; the save dialog, which writes one type, is not.
TEST_F(PictureCommands, OnlyTheOpenDialogOffersEveryTypeAtOnce) {
    ASSERT_TRUE(stage.m_imgBack.Create(8, 8, 24));
    ChooseAndOpenPicture(stage, dialogs, codecs, frame);
    SaveSnapshot(stage, dialogs, codecs);
    ASSERT_EQ(dialogs.requests.size(), 2u);
    EXPECT_EQ(dialogs.requests[0].allTypesText, "すべての画像");
    EXPECT_TRUE(dialogs.requests[1].allTypesText.empty());
    EXPECT_TRUE(dialogs.requests[1].selectedType.empty());  // the first type, BMP, unless one was saved before
}

TEST_F(PictureCommands, OpenLoadsResetsBuildsAndShowsTheHandles) {
    const std::string longPath = "/tmp/" + std::string(300, 'd') + "/写真 1.png";  // no length limit
    codecs.pictures[longPath] = 71;
    dialogs.answers = {longPath};
    stage.m_fZoom = 2.0f;
    stage.m_fAngle = 1.0f;
    stage.m_nOverlayX = 40;
    stage.m_byAlpha = 99;
    ChooseAndOpenPicture(stage, dialogs, codecs, frame);
    EXPECT_EQ(codecs.loaded, std::vector<std::string>{longPath});
    EXPECT_EQ(stage.m_imgPicture.GetWidth(), 71);
    EXPECT_EQ(stage.m_imgOverlay.GetWidth(), 100);
    EXPECT_EQ(stage.m_fZoom, 1.0f);
    EXPECT_EQ(stage.m_fAngle, 0.0f);
    EXPECT_EQ(stage.m_nOverlayX, 0);
    EXPECT_EQ(stage.m_byAlpha, 99);  // the reset leaves the opacity
    EXPECT_EQ(frame.calls, (std::vector<std::string>{"reset", "post show handles", "invalidate"}));
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(PictureCommands, UndecodableFileAfterAGoodOneKeepsTheOldOverlayAtTheCorner) {
    codecs.pictures["/p/good.png"] = 71;
    OpenPictureFile(stage, nullptr, dialogs, codecs, frame, "/p/good.png");
    stage.m_nOverlayX = 150;
    stage.m_fZoom = 1.5f;
    frame.calls.clear();

    dialogs.answers = {"/p/broken.png"};
    ChooseAndOpenPicture(stage, dialogs, codecs, frame);
    EXPECT_EQ(dialogs.boxes, std::vector<std::string>{"重ね画像の作成失敗"});
    EXPECT_TRUE(stage.m_imgPicture.IsNull());
    EXPECT_FALSE(stage.m_imgOverlay.IsNull());  // the previous overlay stays
    EXPECT_EQ(stage.m_imgOverlay.GetWidth(), 100);
    EXPECT_EQ(stage.m_nOverlayX, 0);
    EXPECT_EQ(stage.m_fZoom, 1.0f);
    // No handles and no repaint requested after the failure.
    EXPECT_EQ(frame.calls, std::vector<std::string>{"reset"});
}

TEST_F(PictureCommands, OpenBuildsTheOverlayOnceAndAFailureShowsItsBoxOnce) {
    codecs.pictures["/p/good.png"] = 71;
    // Loading creates the picture, one build four images: a second build
    // would find no creation left.
    allocator.FailCreationAfter(5);
    OpenPictureFile(stage, nullptr, dialogs, codecs, frame, "/p/good.png");
    allocator.FailCreationAfter(-1);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(stage.m_imgOverlay.GetWidth(), 100);
    EXPECT_EQ(frame.calls, (std::vector<std::string>{"reset", "post show handles", "invalidate"}));

    frame.calls.clear();
    allocator.FailCreationAfter(1);  // the picture loads, its build cannot have its work area
    OpenPictureFile(stage, nullptr, dialogs, codecs, frame, "/p/good.png");
    allocator.FailCreationAfter(-1);
    EXPECT_EQ(dialogs.boxes, (std::vector<std::string>{"Error: 作業領域の確保に失敗しました", "重ね画像の作成失敗"}));
    EXPECT_FALSE(stage.m_imgPicture.IsNull());
    EXPECT_EQ(frame.calls, std::vector<std::string>{"reset"});
}

// A picture decoded at a size no overlay can have is let go at once: the
// open fails as for an undecodable file and the memory goes with it.
TEST_F(PictureCommands, PictureTooLargeForAnyOverlayIsLetGoAfterDecoding) {
    codecs.pictures["/p/good.png"] = 71;
    OpenPictureFile(stage, nullptr, dialogs, codecs, frame, "/p/good.png");
    codecs.blanks["/p/huge.png"] = {16000, 16000};
    OpenPictureFile(stage, nullptr, dialogs, codecs, frame, "/p/huge.png");
    EXPECT_TRUE(stage.m_imgPicture.IsNull());
    EXPECT_EQ(dialogs.boxes, std::vector<std::string>{"重ね画像の作成失敗"});
    EXPECT_EQ(stage.m_imgOverlay.GetWidth(), 100);  // the previous overlay stays

    dialogs.boxes.clear();
    codecs.blanks["/p/large.png"] = {3000, 100};  // usable
    OpenPictureFile(stage, nullptr, dialogs, codecs, frame, "/p/large.png");
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(stage.m_imgPicture.GetWidth(), 3000);
}

TEST_F(PictureCommands, SnapshotDoesNothingWithoutABackBuffer) {
    SaveSnapshot(stage, dialogs, codecs, [] { return LocalTime{2024, 1, 31, 23, 59, 59}; });
    EXPECT_TRUE(dialogs.requests.empty());
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(PictureCommands, SnapshotProposesTheTimeAndReportsTheOutcome) {
    ASSERT_TRUE(stage.m_imgBack.Create(64, 48, 24));
    auto clock = [] { return LocalTime{2024, 1, 31, 23, 59, 59}; };

    SaveSnapshot(stage, dialogs, codecs, clock);  // cancelled
    ASSERT_EQ(dialogs.requests.size(), 1u);
    const FileDialogRequest& r = dialogs.requests[0];
    EXPECT_TRUE(r.save);
    EXPECT_EQ(r.initialName, "20240131235959");
    EXPECT_EQ(r.defaultExtension, "bmp");
    EXPECT_TRUE(r.overwritePrompt);
    EXPECT_TRUE(r.createPrompt);
    // Only what can be written: the decoders an encoder claims.
    EXPECT_EQ(r.filter,
              "JPEG image (*.jpg;*.jpeg;*.jpe)|*.jpg;*.jpeg;*.jpe|Windows BMP image (*.bmp;*.dib)|*.bmp;*.dib||");
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_TRUE(codecs.saved.empty());

    dialogs.answers = {"/s/20240131235959.Bmp"};
    SaveSnapshot(stage, dialogs, codecs, clock);
    EXPECT_EQ(codecs.saved, std::vector<std::string>{"/s/20240131235959.Bmp as image/bmp 64"});
    EXPECT_EQ(dialogs.boxes.back(), "保存しました");

    codecs.saveResult = false;
    dialogs.answers = {"/s/20240131235959.Bmp"};
    SaveSnapshot(stage, dialogs, codecs, clock);
    EXPECT_EQ(dialogs.boxes.back(), "保存失敗");

    // No encoder for the extension: the dialog refuses the name before it
    // asks anything, saying the type is unknown; nothing is handed to the
    // library.
    codecs.saved.clear();
    for (const char* name : {"x.gif", "x", "x.txt"}) {
        dialogs.answers = {std::string("/s/") + name};
        SaveSnapshot(stage, dialogs, codecs, clock);
        EXPECT_EQ(dialogs.boxes.back(), std::string("refused: ") + kMsgUnknownSaveType + "\n" + name);
    }
    EXPECT_TRUE(codecs.saved.empty());

    codecs.available = false;
    codecs.saveResult = true;
    dialogs.answers = {"/s/x.bmp"};
    SaveSnapshot(stage, dialogs, codecs, clock);
    EXPECT_EQ(dialogs.boxes.back(), "保存失敗");
    EXPECT_TRUE(codecs.saved.empty());
}

// A type whose files cannot hold the picture at its size is refused with its
// reason and the size, after the dialog, and nothing is written; the size is
// the picture's that would be saved (the clean output's when it is taken).
// Another type, or a picture that fits, saves as ever.
TEST_F(PictureCommands, SnapshotOfATypeThatCannotHoldThePictureIsRefused) {
    ASSERT_TRUE(stage.m_imgBack.Create(64, 48, 24));
    codecs.pngHoldsUpTo = 50;
    auto clock = [] { return LocalTime{2024, 1, 31, 23, 59, 59}; };
    auto prepare = [&](const std::string& path, const SnapshotPicture& picture = nullptr) {
        dialogs.answers = {path};
        return PrepareSnapshot(stage, dialogs, codecs, clock, picture);
    };
    EXPECT_FALSE(prepare("/s/x.png"));
    EXPECT_EQ(dialogs.boxes, std::vector<std::string>{std::string("Error: ") + kMsgTooLargeForIcon + "\n64×48"});
    EXPECT_TRUE(prepare("/s/x.bmp"));
    const auto small = [](CImage& p) { return p.Create(50, 50, 24); };
    EXPECT_TRUE(prepare("/s/x.png", small));
    const auto tall = [](CImage& p) { return p.Create(20, 51, 24); };
    EXPECT_FALSE(prepare("/s/x.png", tall));
    EXPECT_EQ(dialogs.boxes.back(), std::string("Error: ") + kMsgTooLargeForIcon + "\n20×51");
    EXPECT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_TRUE(codecs.saved.empty());
}

// Saving without asking leaves out only the question before a new file.
TEST_F(PictureCommands, SnapshotWithoutAskingDropsOnlyTheCreateQuestion) {
    ASSERT_TRUE(stage.m_imgBack.Create(8, 8, 24));
    EXPECT_FALSE(PrepareSnapshot(stage, dialogs, codecs, GetLocalTime, nullptr, false));
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_FALSE(dialogs.requests[0].createPrompt);
    EXPECT_TRUE(dialogs.requests[0].overwritePrompt);
    EXPECT_EQ(dialogs.requests[0].defaultExtension, "bmp");
}

// A save onto a symbolic link replaces the file it leads to, which the
// dialog's questions name; a link to another user's file or into a system
// folder is refused, unless the dialog gives that file itself. The encoder
// follows the name chosen.
TEST_F(PictureCommands, SnapshotThroughALinkNamesItsFileOrIsRefused) {
    std::string pattern = (std::filesystem::temp_directory_path() / "mirasoku_links_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    char* resolved = realpath(pattern.c_str(), nullptr);
    ASSERT_NE(resolved, nullptr);
    const std::string dir = resolved;
    std::free(resolved);
    auto in = [&](const char* name) { return dir + "/" + name; };
    std::ofstream(in("own.bmp")) << "old";
    ASSERT_EQ(symlink("own.bmp", in("link.bmp").c_str()), 0);
    ASSERT_EQ(symlink("data.bin", in("picture.png").c_str()), 0);
    ASSERT_EQ(symlink("/proc/self/shot.bmp", in("to-system.bmp").c_str()), 0);
    ASSERT_TRUE(stage.m_imgBack.Create(64, 48, 24));
    auto clock = [] { return LocalTime{2024, 1, 31, 23, 59, 59}; };

    dialogs.answers = {in("link.bmp")};
    SaveSnapshot(stage, dialogs, codecs, clock);
    EXPECT_EQ(dialogs.named.back(), in("own.bmp"));
    EXPECT_EQ(codecs.saved.back(), in("own.bmp") + " as image/bmp 64");
    EXPECT_EQ(dialogs.boxes.back(), "保存しました");

    dialogs.answers = {in("picture.png")};
    SaveSnapshot(stage, dialogs, codecs, clock);
    EXPECT_EQ(dialogs.named.back(), in("data.bin"));
    EXPECT_EQ(codecs.saved.back(), in("data.bin") + " as image/png 64");

    codecs.saved.clear();
    dialogs.boxes.clear();
    dialogs.answers = {in("to-system.bmp")};
    SaveSnapshot(stage, dialogs, codecs, clock);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].rfind(
                  std::string("refused: ") + kMsgLinkToSystem + "\n" + in("to-system.bmp") + " → /proc/", 0),
              0u)
        << dialogs.boxes[0];
    EXPECT_TRUE(codecs.saved.empty());

    if (geteuid() == 0) {
        std::ofstream(in("others.bmp")) << "theirs";
        ASSERT_EQ(chown(in("others.bmp").c_str(), 65534, 65534), 0);
        ASSERT_EQ(symlink("others.bmp", in("to-others.bmp").c_str()), 0);
        dialogs.boxes.clear();
        // Refused through the link; chosen in the dialog itself, it is the
        // user's own choice.
        dialogs.answers = {in("to-others.bmp"), in("others.bmp")};
        SaveSnapshot(stage, dialogs, codecs, clock);
        EXPECT_EQ(dialogs.boxes, (std::vector<std::string>{std::string("refused: ") + kMsgLinkToOtherUser + "\n" +
                                                               in("to-others.bmp") + " → " + in("others.bmp"),
                                                           "保存しました"}));
        EXPECT_EQ(codecs.saved, std::vector<std::string>{in("others.bmp") + " as image/bmp 64"});
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
