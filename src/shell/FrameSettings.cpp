/*
 * Carries the user's choices from one run to the next through QSettings and reopens file dialogs
 * where a file was last chosen. LoadSettings checks or replaces stored values before they reach
 * the stage, the view and the menus, and SaveSettings writes the same keys back from the live
 * state. The dialog wrapper updates its folders in memory during the run, and these two methods
 * load and store them. Keys, list lengths and the order within lists must match on both sides, or
 * a stored value reads as missing.
 */
#include "shell/FrameSettings.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

#include <cmath>

#include "capture/CameraCommand.h"
#include "capture/DeviceList.h"
#include "capture/OrientedRows.h"
#include "overlay/PictureLook.h"
#include "shell/CaptureMenus.h"
#include "shell/MainFrame.h"
#include "view/ChildView.h"

std::optional<std::string> FolderMemoryDialogs::ChooseFile(const FileDialogRequest& request) {
    // A reference to the member, so the assignment after the dialog updates the right memory. A
    // folder or type set by the caller wins over the remembered one, and a cancelled dialog
    // changes neither.
    std::string& folder = request.save ? m_saveFolder : m_openFolder;
    FileDialogRequest r = request;
    if (r.initialFolder.empty()) r.initialFolder = folder;
    if (r.save && r.selectedType.empty()) r.selectedType = m_saveType;
    std::optional<std::string> path = m_inner.ChooseFile(r);
    if (!path) return path;
    const QFileInfo chosen(QString::fromStdString(*path));
    // Saving /home/a/Shot.PNG remembers the folder /home/a and the type "png"; a name without an
    // extension keeps the earlier type.
    folder = chosen.absolutePath().toStdString();
    // The encoder follows the extension, so the extension is the type saved.
    if (r.save && !chosen.suffix().isEmpty()) m_saveType = chosen.suffix().toLower().toStdString();
    return path;
}

namespace {
struct MethodName {
    int32_t method;
    const char* name;
};
// The first row is also what TrackingMethodName falls back to. Changing a name here makes settings
// stored under the old one load as the exact method.
const MethodName kMethodNames[] = {{TrackingExact, "exact"}, {TrackingFollow, "follow"}};
}  // namespace

QString TrackingMethodName(int32_t method) {
    for (const MethodName& m : kMethodNames) {
        if (m.method == method) return QString::fromLatin1(m.name);
    }
    return QString::fromLatin1(kMethodNames[0].name);
}

// An empty name, as from a missing setting, matches no row. LoadSettings turns that into the exact
// method, while the command line reports it as an error.
std::optional<int32_t> TrackingMethodFromName(const QString& name) {
    for (const MethodName& m : kMethodNames) {
        if (name == QLatin1String(m.name)) return m.method;
    }
    return std::nullopt;
}

namespace {
// A remembered place is used only where a screen still shows part of it.
bool OnSomeScreen(const QRect& r) {
    // Any overlap is enough. With one screen covering x 0 to 1919, a window remembered at x 1920
    // on a second screen since unplugged overlaps nothing and is rejected.
    for (const QScreen* s : QGuiApplication::screens()) {
        if (s->availableGeometry().intersects(r)) return true;
    }
    return false;
}
}  // namespace

namespace {
// The last fit: its file's path and size, and the eight corner coordinates
// (x and y of each corner in turn). Anything else reads as none.
RememberedFit LoadRememberedFit(QSettings& settings) {
    RememberedFit r;
    const QString path = settings.value("fit/path").toString();
    bool sized = false;
    const qlonglong size = settings.value("fit/size").toLongLong(&sized);
    const QStringList corners = settings.value("fit/corners").toStringList();
    // All or nothing: a missing or unreadable size leaves sized false, and a list of any other
    // length would break the indexing below.
    if (path.isEmpty() || !sized || size < 0 || corners.size() != 8) return {};
    for (int i = 0; i < 4; ++i) {
        bool okX = false, okY = false;
        r.fit.x[i] = corners[2 * i].toDouble(&okX);
        r.fit.y[i] = corners[2 * i + 1].toDouble(&okY);
        if (!okX || !okY || !std::isfinite(r.fit.x[i]) || !std::isfinite(r.fit.y[i])) return {};
    }
    // Set only after all eight numbers have passed; an early return hands back an empty record
    // instead of a half-filled one.
    r.fit.active = true;
    r.path = path.toStdString();
    r.size = size;
    return r;
}

void SaveRememberedFit(QSettings& settings, const RememberedFit& r) {
    if (r.path.empty() || !r.fit.active) {
        // Removes path, size and corners together, so that an older fit does not come back in the
        // next run.
        settings.remove("fit");
        return;
    }
    QStringList corners;
    for (int i = 0; i < 4; ++i) {
        // Seventeen significant digits bring a double back exactly; 0.1 is written as
        // 0.10000000000000001.
        corners << QString::number(r.fit.x[i], 'g', 17) << QString::number(r.fit.y[i], 'g', 17);
    }
    settings.setValue("fit/path", QString::fromStdString(r.path));
    settings.setValue("fit/size", qlonglong{r.size});
    settings.setValue("fit/corners", corners);
}
}  // namespace

// Needs the finished frame, since it writes into the view and the capture menus. It starts no
// camera.
void CMainFrame::LoadSettings(QSettings& settings) {
    m_folders.m_openFolder = settings.value("folders/open").toString().toStdString();
    m_folders.m_saveFolder = settings.value("folders/save").toString().toStdString();
    m_folders.m_saveType = settings.value("folders/saveType").toString().toStdString();

    m_captureMenus->SetChosenSource(settings.value("camera/source").toString());
    const QStringList format = settings.value("camera/format").toStringList();
    // Media type, width, height, rate numerator and denominator, in the order SaveSettings writes
    // them. An unreadable number becomes 0, so the denominator is raised to at least 1: "30" and
    // "0" give 30/1.
    if (format.size() == 5) {
        m_camera.format = OfferedFormat{format[0].toStdString(), format[1].toInt(), format[2].toInt(),
                                       format[3].toInt(), std::max(1, format[4].toInt())};
    } else {
        m_camera.format.reset();
    }
    // Put together locally and stored once, so a reader of the atomic value never sees the mirror
    // without the flip.
    uint32_t orientation = FrameAsDelivered;
    if (settings.value("camera/mirror", false).toBool()) orientation |= FrameMirrored;
    if (settings.value("camera/flip", false).toBool()) orientation |= FrameFlipped;
    m_stage.m_grabCB.m_nOrientation = orientation;
    m_wndView->SetLocked(settings.value("overlay/locked", false).toBool());
    // The grid's spacing and the line art's colour, never any other value.
    const int divisions = settings.value("grid/divisions", 4).toInt();
    // A stored 16 stays, while 5 or unreadable text, which converts to 0, gives 4.
    m_stage.m_nGridDivisions = divisions == 8 || divisions == 16 ? divisions : 4;
    const int colour = settings.value("lineart/colour", 0).toInt();
    m_stage.m_nStencilColour = colour >= 0 && colour < kStencilColours ? colour : 0;
    m_stage.m_nTrackingMethod =
        TrackingMethodFromName(settings.value("tracking/method").toString()).value_or(TrackingExact);
    m_stage.m_bHandlesEmphasised = settings.value("view/emphasisedHandles", false).toBool();
    m_lastFit = LoadRememberedFit(settings);

    const QRect geometry = settings.value("window/geometry").toRect();
    // A place as large as the screen is the camera look's, never a framed one.
    if (geometry.isValid() && OnSomeScreen(geometry) && !CoversScreen(geometry)) {
        // In the camera look the place is only noted, and LeaveCameraLook applies it later.
        m_normalGeometry = geometry;
        if (!m_bCameraLook) setGeometry(geometry);
    }
    // Last, so that the menu checks show the values just loaded.
    UpdateCommandChecks();
}

void CMainFrame::SaveSettings(QSettings& settings) const {
    settings.setValue("folders/open", QString::fromStdString(m_folders.m_openFolder));
    settings.setValue("folders/save", QString::fromStdString(m_folders.m_saveFolder));
    settings.setValue("folders/saveType", QString::fromStdString(m_folders.m_saveType));
    settings.setValue("camera/source", m_captureMenus->ChosenSource());
    if (const auto& f = m_camera.format) {
        settings.setValue("camera/format",
                          QStringList{QString::fromStdString(f->mediaType), QString::number(f->width),
                                      QString::number(f->height), QString::number(f->rateNum),
                                      QString::number(f->rateDen)});
    } else {
        // Without the removal, an earlier format would return although the user went back to the
        // default.
        settings.remove("camera/format");
    }
    // Read once, so both flags come from the same moment.
    const uint32_t orientation = m_stage.m_grabCB.m_nOrientation.load();
    settings.setValue("camera/mirror", (orientation & FrameMirrored) != 0);
    settings.setValue("camera/flip", (orientation & FrameFlipped) != 0);
    settings.setValue("overlay/locked", m_wndView->IsLocked());
    settings.setValue("grid/divisions", m_stage.m_nGridDivisions);
    settings.setValue("lineart/colour", m_stage.m_nStencilColour);
    settings.setValue("tracking/method", TrackingMethodName(m_stage.m_nTrackingMethod));
    settings.setValue("view/emphasisedHandles", m_stage.m_bHandlesEmphasised);
    SaveRememberedFit(settings, FitToRemember());
    // The framed window's place, also while the camera look covers the screen.
    settings.setValue("window/geometry", FramedGeometry());
    // Writes the changes out before returning, whatever the lifetime of the caller's object.
    settings.sync();
}
