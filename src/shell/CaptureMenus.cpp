/*
 * Fills the device and format menus afresh at each opening and turns a chosen item into camera
 * settings followed by a camera start. The check marks come from the running source while there is
 * one, otherwise from the chosen source. The format menu prefers the list of formats in the
 * settings and turns to the plugged devices only while that list is empty, which is how a newly
 * chosen device leaves it.
 */
#include "shell/CaptureMenus.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMenu>

namespace {
// Looked up at each call, so the mark follows the translator installed when the menu opens. The
// text brings its own leading space and is appended to a label directly.
QString DefaultMark() { return QCoreApplication::translate("CaptureMenus", " (既定)"); }

// The item is disabled: it tells the user that the list is empty and cannot be chosen.
void AddNone(QMenu* menu) { menu->addAction(QCoreApplication::translate("CaptureMenus", "なし"))->setEnabled(false); }

// Whether the running source is the index-th of the listed devices.
bool RunsDevice(const SourceChoice& running, int runningDevice, size_t index, const VideoDevice& device) {
    // A negative index means the choice names no device itself, so the device that was opened
    // stands in: index -1 with runningDevice 2 matches the third item.
    if (running.kind == SourceChoice::Device) {
        return static_cast<size_t>(running.index >= 0 ? running.index : runningDevice) == index;
    }
    // Compared as text, so the path must be spelled as the device list spells it.
    return running.kind == SourceChoice::DevicePath && running.path == device.source;
}

}  // namespace

// The owner widget is the parent of both menus and of this object. The settings are held by
// reference and must outlive it.
CaptureMenus::CaptureMenus(QWidget* owner, CameraSettings& settings, Log* log, std::function<void()> startCamera)
    : QObject(owner),
      m_devices(new QMenu(tr("カメラ選択(&D)"), owner)),
      m_formats(new QMenu(tr("形式(&F)"), owner)),
      m_settings(settings),
      m_log(log),
      m_startCamera(std::move(startCamera)) {
    // Filled each time they open, so that they show what is plugged in now.
    connect(m_devices, &QMenu::aboutToShow, this, &CaptureMenus::FillDevices);
    connect(m_formats, &QMenu::aboutToShow, this, &CaptureMenus::FillFormats);
}

// A chosen or remembered source is the user's own value, as a typed one is:
// one that is gone is named in the box that says so.
void CaptureMenus::SetChosenSource(const QString& source) {
    // An empty source clears the menu's choice only; the settings keep the source they had.
    m_source = source;
    if (!source.isEmpty()) m_settings.SetSource(source.toStdString(), true);
}

std::vector<VideoDevice> CaptureMenus::PluggedDevices() {
    if (!m_monitor) m_monitor = std::make_unique<VideoDeviceMonitor>();
    return m_monitor->Devices();
}

// Leaves the chosen source alone. `device` matters only for a device choice without an index.
void CaptureMenus::SetRunningSource(const SourceChoice& source, int device) {
    m_running = source;
    m_runningDevice = device;
    if (source.kind == SourceChoice::File) {
        QStringList recent = m_recent;
        // Put in front of its older entry, which SetRecentFiles then drops: running c with a, b, c
        // remembered gives c, a, b.
        recent.prepend(QString::fromStdString(source.path));
        SetRecentFiles(recent);
    }
}

void CaptureMenus::SetRecentFiles(QStringList files) {
    // Empty names and repeats go before the cut, so they use up none of the places. The first of
    // equal names stays, which keeps the newest position.
    files.removeAll(QString());
    files.removeDuplicates();
    m_recent = files.mid(0, kRecentFiles);
}

std::optional<std::string> CaptureMenus::RunningSourceValue() const {
    if (!m_running) return std::nullopt;
    return SourceValue(*m_running);
}

// The running source is checked; while none runs, the chosen device, or the
// first one when none was chosen. The other sources follow the devices.
void CaptureMenus::FillDevices() {
    m_devices->clear();
    const std::vector<VideoDevice> devices = PluggedDevices();
    if (devices.empty()) AddNone(m_devices);
    // One exclusive group spans the devices and the other sources, so checking one item unchecks
    // the rest.
    auto* group = new QActionGroup(m_devices);
    for (size_t i = 0; i < devices.size(); ++i) {
        const QString source = QString::fromStdString(devices[i].source);
        QString text = QString::fromStdString(devices[i].name);
        if (i == 0) text += DefaultMark();  // the camera command's own choice
        QAction* a = m_devices->addAction(text);
        a->setCheckable(true);
        // While a file or the test pattern runs, no device is checked here; nor is one when the
        // chosen device is not plugged in.
        a->setChecked(m_running            ? RunsDevice(*m_running, m_runningDevice, i, devices[i])
                      : m_source.isEmpty() ? i == 0
                                           : source == m_source);
        group->addAction(a);
        // Holds the source by value, not the position, so the choice does not depend on the list
        // as it is when the item is triggered.
        connect(a, &QAction::triggered, this, [this, source] { ChooseDevice(source); });
    }
    AddOtherSources(group);
}

void CaptureMenus::AddOtherSources(QActionGroup* group) {
    m_devices->addSeparator();
    auto addSource = [&](const QString& text, const QString& source, bool running) {
        QAction* a = m_devices->addAction(text);
        a->setCheckable(true);
        a->setChecked(running);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, source] { ChooseDevice(source); });
    };
    // The test pattern and the files are checked only while they run; being chosen is not enough.
    const bool testRuns = m_running && m_running->kind == SourceChoice::TestPattern;
    addSource(QCoreApplication::translate("CaptureMenus", "テストパターン"), QStringLiteral("test"), testRuns);
    for (const QString& file : m_recent) {
        const bool runs = m_running && m_running->kind == SourceChoice::File &&
                          QString::fromStdString(m_running->path) == file;
        // The label is the bare file name, but the full path is what a choice passes on.
        addSource(QFileInfo(file).fileName(), file, runs);
    }
    QAction* open = m_devices->addAction(QCoreApplication::translate("CaptureMenus", "動画ファイルを開く…"));
    // Disabled until a chooser is set, since calling an empty std::function throws.
    open->setEnabled(static_cast<bool>(m_chooseVideoFile));
    connect(open, &QAction::triggered, this, [this] {
        // No file from the chooser leaves the source and the camera as they are.
        if (const std::optional<std::string> file = m_chooseVideoFile()) ChooseDevice(QString::fromStdString(*file));
    });
}

// The formats of the source the camera runs (or last ran) from; before any
// start, those of the chosen device.
void CaptureMenus::FillFormats() {
    m_formats->clear();
    std::vector<OfferedFormat> formats = m_settings.offered;
    if (formats.empty()) {
        const std::vector<VideoDevice> devices = PluggedDevices();
        for (size_t i = 0; i < devices.size(); ++i) {
            // A chosen source that is not among the devices, such as a video file, matches nothing
            // and leaves the list empty.
            if (m_source.isEmpty() ? i == 0 : QString::fromStdString(devices[i].source) == m_source) {
                formats = devices[i].formats;
            }
        }
    }
    if (formats.empty()) AddNone(m_formats);
    const int byDefault = DefaultFormatIndex(formats, m_log);
    const OfferedFormat* chosen = FindChosenFormat(formats, m_settings.format);
    auto* group = new QActionGroup(m_formats);
    for (size_t i = 0; i < formats.size(); ++i) {
        const bool isDefault = static_cast<int>(i) == byDefault;
        QString text = QString::fromStdString(FormatLabel(formats[i]));
        if (isDefault) text += DefaultMark();
        QAction* a = m_formats->addAction(text);
        a->setCheckable(true);
        // Without a chosen format among those listed, the default one is checked.
        a->setChecked(chosen != nullptr ? SameFormat(*chosen, formats[i]) : isDefault);
        group->addAction(a);
        std::optional<OfferedFormat> pick;
        // The default item carries no format, so picking it clears the setting instead of fixing
        // today's default in it.
        if (!isDefault) pick = formats[i];
        connect(a, &QAction::triggered, this, [this, pick] { ChooseFormat(pick); });
    }
}

// The format and the offered list belong to the former source, so both are cleared before the
// camera starts with the new one.
void CaptureMenus::ChooseDevice(const QString& source) {
    SetChosenSource(source);
    m_settings.format.reset();
    m_settings.offered.clear();
    m_startCamera();
}

void CaptureMenus::ChooseFormat(std::optional<OfferedFormat> format) {
    m_settings.format = std::move(format);
    m_startCamera();
}
