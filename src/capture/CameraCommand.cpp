// The camera command: builds the capture pipeline step by step, each step with
// its error box, creates the camera image and runs the pipeline.
#include "capture/CameraCommand.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "capture/CapturePipeline.h"
#include "capture/DeviceList.h"
#include "capture/GrabCB.h"
#include "capture/GstCapture.h"
#include "capture/SourceChoice.h"
#include "common/Log.h"

namespace {

constexpr char kNoFrameArea[] = "画像領域の確保に失敗";
constexpr char kBuildFailed[] = "フィルタグラフの構築失敗";

// The format to apply: the user's choice when the source offers it, else the
// program's own (the list it chooses from is logged); null when nothing is listed.
const OfferedFormat* ChooseFormat(const std::vector<OfferedFormat>& offered, const std::optional<OfferedFormat>& choice,
                                  Log* log) {
    const int byDefault = DefaultFormatIndex(offered, log);
    const OfferedFormat* chosen = byDefault >= 0 ? &offered[byDefault] : nullptr;
    if (const OfferedFormat* picked = FindChosenFormat(offered, choice)) chosen = picked;
    return chosen;
}

// With no camera at all, what to do, and the sources the user may take instead.
constexpr char kNoCamera[] =
    "カメラが見つかりません。\nカメラをつないで F5 で開き直すか、テストパターンか動画ファイルを選んでください。";
constexpr char kTestPattern[] = "テストパターン";
constexpr char kOpenVideo[] = "動画ファイルを開く…";

// The test pattern, or a video file from a file dialog (cancelled, the box
// asks again); nothing once the box is closed.
std::optional<SourceChoice> AskForAnotherSource(IDialogs& dialogs) {
    for (;;) {
        const std::optional<size_t> pick = dialogs.ChoiceBox(kNoCamera, {kTestPattern, kOpenVideo});
        if (pick == 0u) return ParseSourceChoice("test", true);
        if (pick != 1u) return std::nullopt;
        if (const std::optional<std::string> file = dialogs.ChooseFile(VideoFileRequest())) {
            return ParseSourceChoice(*file, true);
        }
    }
}

// Opens the settings' source. With no camera at all the user may take another
// source, which the settings then name, so that the next start opens it too.
bool OpenChosenSource(CameraSettings& settings, const OverlayStage& stage, IDialogs& dialogs, OpenedSource& out) {
    std::optional<SourceChoice> other;
    const bool opened = OpenSource(settings.source, stage.m_nDevice, dialogs, out, stage.m_pLog, [&dialogs, &other] {
        other = AskForAnotherSource(dialogs);
        return other;
    });
    if (other) settings.source = std::move(*other);
    return opened;
}

// A build step's outcome; a step that failed shows its box.
bool Step(bool ok, IDialogs& dialogs, std::string_view box) {
    if (!ok) dialogs.ErrorBox(box);
    return ok;
}

bool SetupGrabber(CapturePipeline& p, IDialogs& dialogs) {
    if (!Step(p.MakeGrabber(), dialogs, "グラバフィルタの作成失敗") ||
        !Step(p.GrabberIsAppSink(), dialogs, "グラバIFの取得失敗")) {
        return false;
    }
    p.SetupGrabber();
    return true;
}

// The build steps after the source is open, in order; each failure shows its box.
bool BuildStream(CapturePipeline& p, CameraSettings& settings, IDialogs& dialogs, Log* log) {
    if (!Step(SetupGrabber(p, dialogs), dialogs, "グラバフィルタの設定失敗") ||
        !Step(p.MakeConverters(), dialogs, "キャプチャフィルタの作成失敗") ||
        !Step(p.AddConverters(), dialogs, "キャプチャグラフの接続失敗")) {
        return false;
    }
    settings.offered = p.SourceFormats();
    const OfferedFormat* chosen = ChooseFormat(settings.offered, settings.format, log);
    if (chosen != nullptr) {
        p.ApplyFormat(*chosen);
    } else {
        DebugLog(log, "No format listed: the source's own format is used\n");
    }
    if (!Step(p.ConnectStream(chosen), dialogs, "レンダリングフィルタの接続失敗") ||
        !Step(p.SetupDvDecoder(), dialogs, "DVデコーダの設定失敗")) {
        return false;
    }
    // Without a chosen format the size is learnt from a preroll, after the build.
    return Step(chosen == nullptr || p.ConnectFrameSize(chosen->width, chosen->height), dialogs, kNoFrameArea);
}

CapturePipeline& Pipeline(OverlayStage& stage) { return static_cast<CapturePipeline&>(*stage.m_pGraph); }

void Answer(const CameraCommandHost& host, bool running) {
    if (host.startAnswered) host.startAnswered(running);
}

// The build's last step, answered by the preroll, failed: nothing runs, and
// the boxes come last, after every change to the stage.
void FailBuild(OverlayStage& stage, IDialogs& dialogs, const CameraCommandHost& host, const std::string& reason) {
    stage.m_pGraph->Stop();
    Answer(host, false);
    if (reason.empty()) {
        dialogs.ErrorBox(kNoFrameArea);
    } else {
        dialogs.ErrorBoxWithDetail("動画として再生できません", reason);
    }
    dialogs.AppMessageBox(kBuildFailed);
}

void FailRun(OverlayStage& stage, IDialogs& dialogs, const CameraCommandHost& host) {
    ReleaseGraph(stage);
    Answer(host, false);
    dialogs.ErrorBox("フィルタグラフ実行失敗");
    dialogs.AppMessageBox("実行失敗");
}

// Once the frame format is known: the camera frames, the camera look, and the
// run, whose answer comes through the bus watch.
void FinishStart(OverlayStage& stage, IDialogs& dialogs, const CameraCommandHost& host) {
    if (!stage.m_frames.Create(stage.m_grabInfo.biWidth, stage.m_grabInfo.biHeight)) {
        stage.m_pGraph->Stop();
        Answer(host, false);
        dialogs.AppMessageBox("構築失敗");
        return;
    }
    if (host.rescaleView) host.rescaleView();
    if (host.enterCameraLook) host.enterCameraLook();

    stage.m_grabCB.m_requestRepaint = host.requestRepaint;
    stage.m_grabCB.m_pStats = stage.m_pStats;
    if (!stage.m_pGraph->Run()) FailRun(stage, dialogs, host);
}

// What the bus watch answers. A running camera that stops is released, and
// its last frame stays in the camera frames.
PipelineEvents StartEvents(OverlayStage& stage, IDialogs& dialogs, const CameraCommandHost& host) {
    PipelineEvents events;
    events.prerolled = [&stage, &dialogs, host](bool prerolled, const std::string& reason) {
        if (!prerolled || !Pipeline(stage).ConnectPrerolledFormat()) {
            FailBuild(stage, dialogs, host, prerolled ? std::string() : reason);
            return;
        }
        FinishStart(stage, dialogs, host);
    };
    events.started = [&stage, &dialogs, host](bool playing) {
        if (playing) {
            Answer(host, true);
        } else {
            FailRun(stage, dialogs, host);
        }
    };
    events.stopped = [&stage, host](const std::string& reason) {
        ReleaseGraph(stage);
        if (host.cameraStopped) host.cameraStopped(reason);
    };
    events.resized = [&stage, host](int width, int height) {
        if (!Pipeline(stage).FollowFrameSize(width, height)) {
            ReleaseGraph(stage);
            if (host.cameraStopped) host.cameraStopped(kNoFrameArea);
            return;
        }
        if (host.rescaleView) host.rescaleView();
    };
    events.refused = [host](bool refused) {
        if (host.framesRefused) host.framesRefused(refused);
    };
    return events;
}

}  // namespace

bool EnsureGstInit(Log* log) {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [log] {
        GError* err = nullptr;
        ok = gst_init_check(nullptr, nullptr, &err);
        if (!ok) DebugLogF(log, "GStreamer: %s\n", err != nullptr ? err->message : "?");
        g_clear_error(&err);
    });
    return ok;
}

bool BuildGraph(OverlayStage& stage, CameraSettings& settings, IDialogs& dialogs) {
    ReleaseGraph(stage);
    auto owned = std::make_unique<CapturePipeline>(stage);
    CapturePipeline& p = *owned;
    stage.m_pGraph = std::move(owned);  // what is built stays with the stage until the next release

    OpenedSource source;
    return Step(EnsureGstInit(stage.m_pLog) && p.CreatePipeline(), dialogs, "フィルタグラフの作成失敗") &&
           Step(p.HasBus(), dialogs, "メディアコントロールIFの取得失敗") &&
           Step(OpenChosenSource(settings, stage, dialogs, source), dialogs, "カメラデバイスが設定できません") &&
           Step(p.AddSource(std::move(source)), dialogs, "キャプチャフィルタの追加失敗") &&
           BuildStream(p, settings, dialogs, stage.m_pLog);
}

FileDialogRequest VideoFileRequest() {
    FileDialogRequest request;
    request.filter =
        "動画ファイル|*.mp4;*.m4v;*.mkv;*.webm;*.avi;*.mov;*.mpg;*.mpeg;*.ts;*.ogv;*.wmv;*.flv|"
        "すべてのファイル|*||";
    request.fileMustExist = true;
    return request;
}

void ReleaseGraph(OverlayStage& stage) {
    if (stage.m_pGraph) {
        stage.m_pGraph->Stop();
        stage.m_pGraph.reset();
    }
    ReleaseGrabFormat(stage);
}

void OnStartCamera(OverlayStage& stage, CameraSettings& settings, IDialogs& dialogs, const CameraCommandHost& host) {
    // A typed value that names nothing to open says so in one box, instead of
    // the boxes of the build step that would fail on it.
    if (const std::string_view problem = TypedSourceProblem(settings.source); !problem.empty()) {
        ReleaseGraph(stage);
        Answer(host, false);
        dialogs.ErrorBoxWithDetail(problem, settings.source.path);
        return;
    }
    if (!BuildGraph(stage, settings, dialogs)) {
        Answer(host, false);
        dialogs.AppMessageBox(kBuildFailed);
        return;
    }
    CapturePipeline& p = Pipeline(stage);
    p.SetEvents(StartEvents(stage, dialogs, host));
    if (stage.m_grabInfo.biWidth != 0) {
        FinishStart(stage, dialogs, host);
    } else if (!p.Preroll()) {
        FailBuild(stage, dialogs, host, std::string());
    }
}

void OnViewCreateCapture(OverlayStage& stage) {
    EnsureGstInit(stage.m_pLog);
    stage.m_grabCB.m_pFrames = &stage.m_frames;
}

void OnViewDestroyCapture(OverlayStage& stage) {
    ReleaseGraph(stage);
    stage.m_grabCB.m_requestRepaint = nullptr;
}

// How the capture steps map onto GStreamer, each keeping its message:
//   creating the filter graph          gst_pipeline_new
//   media control interface            the pipeline's bus
//   device enumerator / no device      GstDeviceMonitor ("Video/Source"); for a device
//                                      path, a test pattern or a file: its source element
//                                      cannot be made / the device or file is missing
//   adding the capture filter          the source element added to the pipeline; an
//                                      index past the device list binds none
//   grabber filter / its interface     appsink, and that it is an appsink; buffering,
//                                      one-shot and callback settings cannot fail here
//   capture filter creation / graph    capsfilter and videoconvert made / added
//   listing and applying formats       the device's caps (or its source pad's, once
//                                      open); the choice becomes the caps filter's caps
//   rendering connection               linking source, filter, decoder, convert, sink
//   DV decoder                         dvdec's quality set to its highest (full) level
//   image area                         the format the appsink receives, within the image bound;
//                                      with no format chosen, answered by a preroll
//   notification window                none: the bus is watched on the main loop
//   run                                the pipeline set to playing; its answer (playing,
//                                      or an error first) comes through the bus watch
