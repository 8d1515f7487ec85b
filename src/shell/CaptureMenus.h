// The camera and format choice menus: the video devices the system offers now
// (with the test pattern or a video file while the camera runs from one) and
// the formats of the chosen one, the camera command's own choice marked as
// the default; the running source is checked. Choosing notes the choice in the camera settings and restarts
// the camera through the camera command.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "capture/CameraCommand.h"
#include "capture/DeviceList.h"

class QActionGroup;
class QMenu;
class QWidget;

class CaptureMenus : public QObject {
    Q_OBJECT
public:
    // `log` receives the format list the default choice is made from (may be null).
    CaptureMenus(QWidget* owner, CameraSettings& settings, Log* log, std::function<void()> startCamera);

    QMenu* Devices() const { return m_devices; }
    QMenu* Formats() const { return m_formats; }

    // The source the user chose in the menu (empty: none chosen, the camera
    // command opens the first device or the --camera source).
    const QString& ChosenSource() const { return m_source; }
    // Takes a remembered choice without starting the camera.
    void SetChosenSource(const QString& source);
    // The source the camera runs from (`device`: the index a device choice
    // without its own opens), marked in the devices menu; none once it stops.
    void SetRunningSource(const SourceChoice& source, int device);
    void ClearRunningSource() { m_running.reset(); }
    // The value that names the running source (empty for the first device);
    // none while none runs, or for a source no value names.
    std::optional<std::string> RunningSourceValue() const;

    // The video files the camera ran from lately, newest first (remembered
    // between runs), and how the menu's "open a video file" item asks for one.
    static constexpr int kRecentFiles = 5;
    const QStringList& RecentFiles() const { return m_recent; }
    void SetRecentFiles(QStringList files);
    using ChooseVideoFile = std::function<std::optional<std::string>()>;
    void SetVideoFileChooser(ChooseVideoFile choose) { m_chooseVideoFile = std::move(choose); }

private:
    // The sources beside the devices: the test pattern, the recent files and
    // the item that opens a video file, the running one checked.
    void AddOtherSources(QActionGroup* group);
    void FillDevices();
    void FillFormats();
    void ChooseDevice(const QString& source);
    void ChooseFormat(std::optional<OfferedFormat> format);

    // Started when a menu first opens, then kept watching.
    std::vector<VideoDevice> PluggedDevices();
    std::unique_ptr<VideoDeviceMonitor> m_monitor;
    QMenu* m_devices;
    QMenu* m_formats;
    QString m_source;
    std::optional<SourceChoice> m_running;
    int m_runningDevice = 0;
    CameraSettings& m_settings;
    Log* m_log;
    std::function<void()> m_startCamera;
    QStringList m_recent;
    ChooseVideoFile m_chooseVideoFile;
};
