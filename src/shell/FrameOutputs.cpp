/*
 * Runs the two outputs of the stage's picture, a recording into a file and a virtual camera,
 * through one shared worker. A start settles the picture size, creates the output with a failure
 * callback and hands the worker a plain pointer to it; an end takes that pointer back before the
 * output is destroyed. Offer passes the stage to the worker with a time for the picture. Failures
 * are queued to this object, so an output is not torn down inside its own callback.
 */
#include "shell/FrameOutputs.h"

#include <QCoreApplication>
#include <QLabel>
#include <QWidget>

#include "common/Dialogs.h"
#include "common/FrameStats.h"
#include "output/Recorder.h"
#include "shell/Translation.h"

namespace {
// StartCameraOut shows this text too when there is no picture to size the output from.
const char* const kNoCameraToRecord = QT_TRANSLATE_NOOP("FrameOutputs", "録画するカメラ映像がありません");
const char* const kRecordingRefused = QT_TRANSLATE_NOOP("FrameOutputs", "録画を始められません");
const char* const kCameraOutRefused = QT_TRANSLATE_NOOP("FrameOutputs", "仮想カメラを始められません");
// The mark's own look: red on the dark line style of the view's other lines.
constexpr char kMarkStyle[] = "QLabel { color: white; background: rgba(0, 0, 0, 160); padding: 2px 6px; }";
constexpr int kMarkMargin = 8;
// The constants are only marked for translation, so the lookup happens here, under the same
// context name they were marked with.
QString Translated(const char* text) { return QCoreApplication::translate("FrameOutputs", text); }

// "1:02:03", or "02:03" under an hour.
QString ElapsedText(qint64 ms) {
    // Part seconds are dropped: 3723999 ms gives 3723 s, so the minutes are 3723 / 60 % 60 = 2,
    // the seconds 3 and the hours 1.
    const qint64 s = ms / 1000;
    const QString mmss = QStringLiteral("%1:%2").arg(s / 60 % 60, 2, 10, QChar(u'0')).arg(s % 60, 2, 10, QChar(u'0'));
    return s >= 3600 ? QStringLiteral("%1:").arg(s / 3600) + mmss : mmss;
}
}  // namespace

FrameOutputs::FrameOutputs(OverlayStage& stage, QWidget& view, IDialogs& dialogs)
    : m_stage(stage), m_view(view), m_dialogs(dialogs) {
    m_markTimer.setInterval(1000);
    connect(&m_markTimer, &QTimer::timeout, this, &FrameOutputs::UpdateMark);
}

// m_recorder and m_camera are destroyed before m_worker, being declared after it, so without this
// the worker would be left with pointers to dead outputs.
FrameOutputs::~FrameOutputs() { FinishAll(); }

std::optional<std::pair<int, int>> FrameOutputs::OutputPictureSize(const OutputChoices& choices) const {
    if (m_stage.m_frames.IsNull()) return std::nullopt;
    if (choices.viewSize) {
        // A camera frame alone is not enough for the view's size; the back picture must exist as
        // well.
        if (m_stage.m_imgBack.IsNull()) return std::nullopt;
        return std::pair{m_stage.m_imgBack.GetWidth(), m_stage.m_imgBack.GetHeight()};
    }
    return std::pair{m_stage.m_frames.Width(), m_stage.m_frames.Height()};
}

void FrameOutputs::Attach(IOutputSink* sink, const OutputChoices& choices) {
    // The size is a setting of the worker, not of the sink, and is made before the sink joins.
    m_worker.SetSize(choices.viewSize ? OutputSize::View : OutputSize::Camera);
    m_worker.Add(sink);
}

bool FrameOutputs::StartRecording(const OutputChoices& choices, const LocalTime& now) {
    // A recording that already runs counts as success and keeps the choices it was started with.
    if (m_recorder) return true;
    const std::optional<std::pair<int, int>> size = OutputPictureSize(choices);
    if (!size) {
        m_dialogs.AppMessageBox(Translated(kNoCameraToRecord).toStdString());
        return false;
    }
    RecordingRequest request;
    request.folder = choices.folder.empty() ? DefaultVideosFolder() : choices.folder;
    // Only 1 selects WebM; any other value gives MP4.
    request.format = choices.format == 1 ? RecordingFormat::WebmVp8 : RecordingFormat::Mp4H264;
    request.timeLapseS = choices.timeLapseS;
    request.start = now;
    request.width = size->first;
    request.height = size->second;
    request.stats = m_stage.m_pStats;
    std::string error;
    m_recorder = Recorder::Start(
        request, [this](const OutputFailure& failure) { OnRecordingFailure(failure); }, error, m_stage.m_pLog);
    if (!m_recorder) {
        m_dialogs.ErrorBoxWithDetail(Translated(kRecordingRefused).toStdString(),
                                     TranslatedMessage(error, {kFolderRefusedText, kMissingPackageText}).toStdString());
        return false;
    }
    Attach(m_recorder.get(), choices);
    if (FrameStats* stats = m_stage.m_pStats) stats->SetRecording(true);
    // The clock starts before UpdateMark reads it, and that direct call shows the mark at once
    // instead of at the first tick a second later.
    m_recordingTime.start();
    UpdateMark();
    m_markTimer.start();
    emit recordingChanged();
    return true;
}

void FrameOutputs::StopRecording() {
    // EndRecording runs while the arguments are evaluated, so recordingChanged goes out before
    // recordingEnded, and Recording() is already false in both.
    if (m_recorder) emit recordingEnded(EndRecording(), QString());
}

// The worker lets the recording go, the statistics stop counting it, its
// file ends (complete, or as far as it was written after a failure) and the
// mark goes: the file's path.
QString FrameOutputs::EndRecording() {
    // Callers check that m_recorder is set, as it is used here without a test.
    m_worker.Remove(m_recorder.get());
    if (FrameStats* stats = m_stage.m_pStats) stats->SetRecording(false);
    m_recorder->Finish();
    // The path is copied out before the reset destroys the recorder that holds it.
    QString path = QString::fromStdString(m_recorder->Path());
    m_recorder.reset();
    m_markTimer.stop();
    // UpdateMark deletes the mark only when m_recorder is null, so it has to follow the reset.
    UpdateMark();
    emit recordingChanged();
    return path;
}

uint64_t FrameOutputs::RecordedFrames() const { return m_recorder ? m_recorder->Written() : 0; }

// A full disk or a write that failed: what was written plays. Told from the
// pipeline's bus watch, the recording ends after it returns.
void FrameOutputs::OnRecordingFailure(const OutputFailure& failure) {
    // Also true for a failure reported from within Recorder::Start, since m_recorder is assigned
    // only when that returns.
    if (!m_recorder) return;
    const QString message = TranslatedMessage(FailureMessage(failure, m_recorder->Path()),
                                              {kDiskFullText, kRecordingFailedText});
    QMetaObject::invokeMethod(
        this,
        [this, message] {
            // The recording may have been stopped while this call was queued, so m_recorder is
            // tested again.
            if (m_recorder) emit recordingEnded(EndRecording(), message);
        },
        Qt::QueuedConnection);
}

bool FrameOutputs::StartCameraOut(const OutputChoices& choices) {
    if (m_camera) return true;
    const std::optional<std::pair<int, int>> size = OutputPictureSize(choices);
    if (!size) {
        m_dialogs.AppMessageBox(Translated(kNoCameraToRecord).toStdString());
        return false;
    }
    std::string error;
    // The target is read only here, which is why SetTarget restarts a running camera.
    m_camera = VirtualCamera::Start(
        m_target, size->first, size->second, [this](const OutputFailure& failure) { OnCameraOutFailure(failure); },
        error, m_stage.m_pLog);
    if (!m_camera) {
        m_dialogs.ErrorBoxWithDetail(
            Translated(kCameraOutRefused).toStdString(),
            TranslatedMessage(error, {kCameraMissingPackageText, kCameraFailedText}).toStdString());
        return false;
    }
    Attach(m_camera.get(), choices);
    emit cameraOutChanged();
    return true;
}

void FrameOutputs::StopCameraOut() {
    if (!m_camera) return;
    m_worker.Remove(m_camera.get());
    m_camera.reset();
    emit cameraOutChanged();
}

void FrameOutputs::SetTarget(const CameraTarget& target, const OutputChoices& choices) {
    m_target = target;
    if (!m_camera) return;
    // Without the stop, StartCameraOut would return at once because m_camera is set. If the new
    // target is refused, the camera stays off and a box says so.
    StopCameraOut();
    StartCameraOut(choices);
}

void FrameOutputs::OnCameraOutFailure(const OutputFailure& failure) {
    const QString message = TranslatedMessage(CameraFailureMessage(failure), {kCameraFailedText});
    QMetaObject::invokeMethod(
        this,
        [this, message] {
            if (!m_camera) return;
            // The camera is gone and cameraOutChanged is sent before the box opens.
            StopCameraOut();
            m_dialogs.ErrorBox(message.toStdString());
        },
        Qt::QueuedConnection);
}

void FrameOutputs::Offer() {
    if (m_worker.Empty()) return;
    CameraFrames& frames = m_stage.m_frames;
    if (frames.Current().IsNull()) return;  // the newest frame, held as the paint holds it
    // A frozen picture is offered at the paint's time; a live one at the
    // time it left the decoder, or now when that is not known. The worker
    // takes each camera frame once.
    int64_t clock = frames.Frozen() ? 0 : frames.CurrentClock();
    // Zero means no known time, and a frozen picture is given zero above so that it takes this
    // path too.
    if (clock == 0) clock = FrameStats::NowNs();
    m_worker.Offer(m_stage, clock);
}

void FrameOutputs::FinishAll() {
    // Both stops do nothing when their output is not running, so the destructor may call this
    // again after an earlier call.
    StopRecording();
    StopCameraOut();
}

void FrameOutputs::UpdateMark() {
    if (!m_recorder) {
        // Cleared after the delete so that the next recording builds a new label.
        delete m_mark;
        m_mark = nullptr;
        return;
    }
    if (m_mark == nullptr) {
        m_mark = new QLabel(&m_view);
        m_mark->setObjectName(QStringLiteral("recordingMark"));
        m_mark->setStyleSheet(kMarkStyle);
        m_mark->setTextFormat(Qt::RichText);
        // Clicks and drags on the mark reach the view beneath it.
        m_mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    m_mark->setText(QStringLiteral("<span style=\"color:#ff2020\">\u25CF</span> ") +
                    ElapsedText(m_recordingTime.elapsed()));
    m_mark->adjustSize();
    // Placed after adjustSize because the text widens at one hour. In a view 640 wide, a mark 70
    // wide goes to x = 640 - 70 - 8 = 562. Each tick repeats this, so the mark follows a resized
    // view.
    m_mark->move(m_view.width() - m_mark->width() - kMarkMargin, kMarkMargin);
    m_mark->show();
}
