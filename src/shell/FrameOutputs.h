// What leaves the window besides a snapshot: the recording of the clean
// output into a video file (live or as a time-lapse) and the camera for
// other programs. The main frame owns one; the view offers it each picture
// it composes, and each camera frame while the view does not paint.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>

#include "output/OutputWorker.h"
#include "output/VirtualCamera.h"
#include "overlay/PictureFiles.h"
#include "shell/FrameController.h"

class IDialogs;
class QLabel;
class QWidget;
class Recorder;
struct OutputFailure;

class FrameOutputs : public QObject {
    Q_OBJECT
public:
    // `view` carries the recording's mark; `dialogs` tells of refusals.
    FrameOutputs(OverlayStage& stage, QWidget& view, IDialogs& dialogs);
    ~FrameOutputs() override;  // ends everything, a recording's file complete

    bool Recording() const { return m_recorder != nullptr; }
    // Starts recording as `choices` say, with the file named after `now`;
    // a refusal is said in a box (false).
    bool StartRecording(const OutputChoices& choices, const LocalTime& now);
    // Ends the recording with its file complete, told by recordingEnded;
    // nothing when nothing records.
    void StopRecording();

    // Frames the recording has written so far; 0 while none runs.
    uint64_t RecordedFrames() const;

    bool CameraOut() const { return m_camera != nullptr; }
    bool StartCameraOut(const OutputChoices& choices);
    void StopCameraOut();
    // Where the virtual camera goes: PipeWire (the default) or a loopback
    // device. A camera that runs moves there at once.
    const CameraTarget& Target() const { return m_target; }
    void SetTarget(const CameraTarget& target, const OutputChoices& choices);

    // The stage's current picture offered to the outputs: once a camera
    // frame, or each time while the camera picture is frozen.
    void Offer();
    bool Active() const { return !m_worker.Empty(); }

    // The recording's file, complete, and the camera for other programs
    // ended: for the camera stopping and the program ending.
    void FinishAll();

signals:
    // A recording started or ended (the title and the menu's check).
    void recordingChanged();
    // A recording ended, its file named; `failure` says why it stopped by
    // itself (naming the file too), empty when the user ended it.
    void recordingEnded(const QString& path, const QString& failure);
    void cameraOutChanged();

private:
    void OnRecordingFailure(const OutputFailure& failure);
    QString EndRecording();
    void OnCameraOutFailure(const OutputFailure& failure);
    void Attach(IOutputSink* sink, const OutputChoices& choices);
    void UpdateMark();
    // The output's size for `choices`: the camera frame's or the view's; none
    // without a camera picture.
    std::optional<std::pair<int, int>> OutputPictureSize(const OutputChoices& choices) const;

    OverlayStage& m_stage;
    QWidget& m_view;
    IDialogs& m_dialogs;
    OutputWorker m_worker;
    std::unique_ptr<Recorder> m_recorder;
    std::unique_ptr<VirtualCamera> m_camera;
    CameraTarget m_target;
    QLabel* m_mark = nullptr;  // the red mark and the recording's time, over the view
    QTimer m_markTimer;
    QElapsedTimer m_recordingTime;
};
