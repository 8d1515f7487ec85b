#include "shell/FrameSettings.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QStyle>

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include "capture/CameraCommand.h"
#include "capture/DeviceList.h"
#include "common/Log.h"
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
// Shown once a run, in the notice line and the title, when the settings
// file cannot be written; %1 is the file.
const char* const kSettingsNotice = QT_TRANSLATE_NOOP("CMainFrame", "設定を保存できませんでした: %1");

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

// Remembered values read strictly: a value is taken only when it is exactly
// one the program writes (booleans "true" or "false", whole numbers in their
// plain decimal form and range, names spelled as written); anything else is
// logged and read as if it were absent.
class StrictSettings {
public:
    StrictSettings(QSettings& settings, Log* log) : m_settings(settings), m_log(log) {}

    std::optional<QString> Text(const char* key) {
        const QVariant v = m_settings.value(key);
        if (!v.isValid()) return std::nullopt;
        if (std::optional<QString> text = TextOf(v)) return text;
        return Reject(key, v, "a text");
    }
    // A choice of the command table, as its entry reads it.
    std::optional<int> Chosen(const Remembered& r) {
        const std::optional<QString> text = Text(r.key);
        if (!text) return std::nullopt;
        if (std::optional<int> value = ReadRemembered(r, text->toStdString())) return value;
        return Reject(r.key, *text, RememberedExpectation(r));
    }
    std::optional<int64_t> Whole(const char* key, int64_t lo, int64_t hi) {
        const std::optional<QString> text = Text(key);
        if (!text) return std::nullopt;
        if (std::optional<int64_t> n = WholeOf(*text, lo, hi)) return n;
        return Reject(key, *text, "a whole number in range");
    }
    // A finite number; with `positive`, one above zero.
    std::optional<double> Number(const char* key, bool positive = false) {
        const std::optional<QString> text = Text(key);
        if (!text) return std::nullopt;
        const std::optional<double> d = NumberOf(*text);
        if (d && (!positive || *d > 0)) return d;
        return Reject(key, *text, positive ? "a positive number" : "a finite number");
    }
    std::optional<QStringList> List(const char* key, qsizetype count) {
        const QVariant v = m_settings.value(key);
        if (!v.isValid()) return std::nullopt;
        if (v.typeId() == QMetaType::QStringList && v.toStringList().size() == count) return v.toStringList();
        return Reject(key, v, "a list of the right length");
    }
    // Texts of any number: a list of one comes back from the file as its text.
    std::optional<QStringList> TextList(const char* key) {
        const QVariant v = m_settings.value(key);
        if (!v.isValid()) return std::nullopt;
        if (v.typeId() == QMetaType::QStringList) return v.toStringList();
        if (std::optional<QString> text = TextOf(v)) return text->isEmpty() ? QStringList{} : QStringList{*text};
        return Reject(key, v, "a list of texts");
    }
    std::optional<QRect> Rect(const char* key) {
        const QVariant v = m_settings.value(key);
        if (!v.isValid()) return std::nullopt;
        if (v.typeId() == QMetaType::QRect) return v.toRect();
        return Reject(key, v, "a rectangle");
    }

    // A whole number written as the program writes it: no sign but a minus,
    // no leading zero, no space.
    static std::optional<int64_t> WholeOf(const QString& text, int64_t lo, int64_t hi) {
        bool ok = false;
        const qlonglong n = text.toLongLong(&ok, 10);
        if (!ok || QString::number(n) != text || n < lo || n > hi) return std::nullopt;
        return n;
    }
    // A finite number with nothing around it.
    static std::optional<double> NumberOf(const QString& text) {
        bool ok = false;
        const double d = text.toDouble(&ok);
        if (!ok || text.trimmed() != text || !std::isfinite(d)) return std::nullopt;
        return d;
    }

    // Logs a value found but not taken; gives nothing, of any type.
    std::nullopt_t Reject(const char* key, const QVariant& v, const char* expected) {
        const QString shown = v.typeId() == QMetaType::QStringList ? v.toStringList().join(QStringLiteral(", "))
                                                                   : v.toString();
        DebugLogF(m_log, "settings: %s = '%s' ignored: not %s\n", key, qPrintable(shown), expected);
        return std::nullopt;
    }

private:
    // What a settings file holds as text: a string, or a number or a
    // boolean the same settings object was given and has not read back.
    static std::optional<QString> TextOf(const QVariant& v) {
        switch (v.typeId()) {
            case QMetaType::QString:
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::LongLong: return v.toString();
            default: return std::nullopt;
        }
    }

    QSettings& m_settings;
    Log* m_log;
};

// A fit from its eight corner coordinates (x and y of each corner in turn),
// read under `key`; none, logged, unless each is a finite number.
std::optional<CornerFit> CornersOf(StrictSettings& settings, const char* key, const QStringList& corners) {
    CornerFit fit;
    for (qsizetype i = 0; i < 4; ++i) {
        const std::optional<double> x = StrictSettings::NumberOf(corners[2 * i]);
        const std::optional<double> y = StrictSettings::NumberOf(corners[2 * i + 1]);
        if (!x || !y) return settings.Reject(key, corners, "eight finite numbers");
        fit.x[i] = *x;
        fit.y[i] = *y;
    }
    fit.active = true;
    return fit;
}

// The corners as they are kept, each exactly.
QStringList CornerTexts(const CornerFit& fit) {
    QStringList corners;
    for (int i = 0; i < 4; ++i) corners << QString::number(fit.x[i], 'g', 17) << QString::number(fit.y[i], 'g', 17);
    return corners;
}

// The last fit: its file's path and size, and the corners. Anything else
// reads as none.
RememberedFit LoadRememberedFit(StrictSettings& settings) {
    const std::optional<QString> path = settings.Text("fit/path");
    const std::optional<int64_t> size = settings.Whole("fit/size", 0, std::numeric_limits<int64_t>::max());
    const std::optional<QStringList> corners = settings.List("fit/corners", 8);
    if (!path || path->isEmpty() || !size || !corners) return {};
    const std::optional<CornerFit> fit = CornersOf(settings, "fit/corners", *corners);
    if (!fit) return {};
    return RememberedFit{path->toStdString(), *size, *fit};
}

// The overlay's shape on the resumed picture, a value under each name, read
// as the command table's choices are; zoom, angle and the fit beside them.
struct ShapeValue {
    Remembered form;  // its key, form and range
    int (*get)(const OverlayShape&);
    void (*set)(OverlayShape&, int);
};
using F = Remembered::Form;
// clang-format off
const ShapeValue kShapeValues[] = {
    {{.key = "resume/x", .form = F::Whole, .lo = -kCentreLimit, .hi = kCentreLimit},
     [](const OverlayShape& s) { return int{s.x}; }, [](OverlayShape& s, int v) { s.x = v; }},
    {{.key = "resume/y", .form = F::Whole, .lo = -kCentreLimit, .hi = kCentreLimit},
     [](const OverlayShape& s) { return int{s.y}; }, [](OverlayShape& s, int v) { s.y = v; }},
    {{.key = "resume/opacity", .form = F::Whole, .lo = 0, .hi = 255},
     [](const OverlayShape& s) { return int{s.alpha}; }, [](OverlayShape& s, int v) { s.alpha = static_cast<uint8_t>(v); }},
    {{.key = "resume/mirrored", .form = F::Flag},
     [](const OverlayShape& s) { return int{s.treatment.mirrored}; }, [](OverlayShape& s, int v) { s.treatment.mirrored = v != 0; }},
    {{.key = "resume/flipped", .form = F::Flag},
     [](const OverlayShape& s) { return int{s.treatment.flipped}; }, [](OverlayShape& s, int v) { s.treatment.flipped = v != 0; }},
    {{.key = "resume/look", .form = F::Whole, .lo = PictureLookColour, .hi = PictureLookGrey},
     [](const OverlayShape& s) { return int{s.treatment.look}; }, [](OverlayShape& s, int v) { s.treatment.look = v; }},
    {{.key = "resume/grid", .form = F::Flag},
     [](const OverlayShape& s) { return int{s.treatment.grid}; }, [](OverlayShape& s, int v) { s.treatment.grid = v != 0; }},
};
// clang-format on
const Remembered kResumeDecided{.key = "resume/decided", .form = F::Flag};
// Whether a picture was ever opened: the first-start line stops showing.
const Remembered kPictureOpened{.key = "start/pictureOpened", .form = F::Flag};

// A float kept as a double; refused when a float cannot hold it.
std::optional<float> LoadFloat(StrictSettings& settings, const char* key, bool positive) {
    const std::optional<double> d = settings.Number(key, positive);
    if (!d) return std::nullopt;
    const float f = static_cast<float>(*d);
    if (std::isfinite(f) && (!positive || f > 0)) return f;
    return settings.Reject(key, QString::number(*d, 'g', 17), "a number a float holds");
}

// The picture to resume: its file's path, size and time, and the overlay's
// shape on it. Without the file's three nothing is resumed; a value of the
// shape that is absent or refused is a fresh overlay's. The choices the
// command table remembers by themselves (the key, the inversion, the line
// art's colour and thickness, the grid's spacing) come from `remembered`,
// the stage as the table's settings left it.
std::optional<ResumeRecord> LoadResumeRecord(StrictSettings& settings, const PictureTreatment& remembered) {
    const std::optional<QString> path = settings.Text("resume/path");
    const std::optional<int64_t> size = settings.Whole("resume/size", 0, std::numeric_limits<int64_t>::max());
    const std::optional<int64_t> modified = settings.Whole("resume/modified", std::numeric_limits<int64_t>::min(),
                                                           std::numeric_limits<int64_t>::max());
    if (!path || path->isEmpty() || !size || !modified) return std::nullopt;
    ResumeRecord r{path->toStdString(), {*size, *modified}, {}};
    OverlayShape& shape = r.shape;
    shape.treatment = remembered;
    shape.treatment.mirrored = shape.treatment.flipped = shape.treatment.grid = false;
    shape.treatment.look = PictureLookColour;
    shape.treatment.fit = CornerFit{};
    for (const ShapeValue& v : kShapeValues) {
        if (const std::optional<int> n = settings.Chosen(v.form)) v.set(shape, *n);
    }
    shape.zoom = LoadFloat(settings, "resume/zoom", true).value_or(shape.zoom);
    shape.angle = LoadFloat(settings, "resume/angle", false).value_or(shape.angle);
    if (const std::optional<QStringList> corners = settings.List("resume/fit", 8)) {
        const std::optional<CornerFit> fit = CornersOf(settings, "resume/fit", *corners);
        if (fit) shape.treatment.fit = *fit;
    }
    return r;
}

// The record as it is kept; every key removed without one.
std::vector<std::pair<QString, QVariant>> ResumeValues(const std::optional<ResumeRecord>& record) {
    std::vector<std::pair<QString, QVariant>> values;
    auto put = [&](const char* key, QVariant value) {
        values.emplace_back(QString::fromLatin1(key), record ? std::move(value) : QVariant());
    };
    const ResumeRecord r = record.value_or(ResumeRecord{});
    put("resume/path", QString::fromStdString(r.path));
    put("resume/size", qlonglong{r.stamp.size});
    put("resume/modified", qlonglong{r.stamp.modified});
    for (const ShapeValue& v : kShapeValues) {
        const int n = v.get(r.shape);
        put(v.form.key, v.form.form == F::Flag ? QVariant(n != 0) : QVariant(n));
    }
    put("resume/zoom", QString::number(double{r.shape.zoom}, 'g', 17));
    put("resume/angle", QString::number(double{r.shape.angle}, 'g', 17));
    // Without a fit the key goes, as without a record.
    put("resume/fit", r.shape.treatment.fit.active ? QVariant(CornerTexts(r.shape.treatment.fit)) : QVariant());
    return values;
}

// The camera's format: its media type, width, height and frame rate.
std::optional<OfferedFormat> LoadFormat(StrictSettings& settings) {
    const std::optional<QStringList> format = settings.List("camera/format", 5);
    if (!format) return std::nullopt;
    int32_t numbers[4] = {};
    for (int i = 0; i < 4; ++i) {
        const std::optional<int64_t> n = StrictSettings::WholeOf((*format)[i + 1], 1, INT32_MAX);
        if (!n || (*format)[0].isEmpty()) {
            settings.Reject("camera/format", *format, "a media type and four positive whole numbers");
            return std::nullopt;
        }
        numbers[i] = static_cast<int32_t>(*n);
    }
    return OfferedFormat{(*format)[0].toStdString(), numbers[0], numbers[1], numbers[2], numbers[3]};
}

// The fit as it is kept: its file's path, its size and the corners; nothing
// without a fit.
std::array<QVariant, 3> FitValues(const RememberedFit& r) {
    if (r.path.empty() || !r.fit.active) return {};
    return {QString::fromStdString(r.path), qlonglong{r.size}, CornerTexts(r.fit)};
}

// The screen that shows most of a rectangle, else the one nearest to it.
const QScreen* ScreenFor(const QRect& r) {
    const QScreen* best = QGuiApplication::primaryScreen();
    int64_t bestArea = -1;
    int64_t bestDistance = std::numeric_limits<int64_t>::max();
    for (const QScreen* s : QGuiApplication::screens()) {
        const QRect shown = s->availableGeometry().intersected(r);
        const int64_t area = shown.isEmpty() ? 0 : int64_t{shown.width()} * shown.height();
        const QPoint d = s->availableGeometry().center() - r.center();
        const int64_t distance = int64_t{d.x()} * d.x() + int64_t{d.y()} * d.y();
        if (area > bestArea || (area == bestArea && distance < bestDistance)) {
            best = s;
            bestArea = area;
            bestDistance = distance;
        }
    }
    return best;
}

// `start` moved the least so that a span of `length` lies within [low, high).
int Within(int start, int length, int low, int high) { return std::max(low, std::min(start, high - length)); }

}  // namespace

// The window's frame around its inside: the window system's once it has
// told it, else the style's title bar above the window.
QMargins CMainFrame::FrameMargins() const {
    const QRect frame = frameGeometry();
    const QRect inside = geometry();
    const QMargins told(inside.left() - frame.left(), inside.top() - frame.top(), frame.right() - inside.right(),
                        frame.bottom() - inside.bottom());
    if (told.top() > 0) return told;
    return QMargins(told.left(), style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this), told.right(),
                    told.bottom());
}

// A framed place moved, and made smaller where it must be, so that the
// window's frame, title bar included, lies on one screen: the one that shows
// most of it. A place that already does stays as it is.
QRect CMainFrame::PlaceOnScreens(const QRect& r) const {
    const QMargins m = FrameMargins();
    const QRect framed = r.marginsAdded(m);
    const QScreen* s = ScreenFor(framed);
    if (s == nullptr) return r;
    const QRect screen = s->availableGeometry();
    const QSize least = minimumSize().expandedTo(minimumSizeHint());
    QSize size = r.size().boundedTo(screen.size().shrunkBy(m)).expandedTo(least);
    const QSize outer = size.grownBy(m);
    const int left = Within(framed.left(), outer.width(), screen.left(), screen.left() + screen.width());
    const int top = Within(framed.top(), outer.height(), screen.top(), screen.top() + screen.height());
    return QRect(QPoint(left + m.left(), top + m.top()), size);
}

// A remembered place is taken where it is a framed window's, moved onto a
// screen as it must be; nothing for the camera look's, as large as the
// screen, or a place of no size.
std::optional<QRect> CMainFrame::UsablePlace(const QRect& r) const {
    if (!r.isValid() || CoversScreen(r)) return std::nullopt;
    return PlaceOnScreens(r);
}

// Once the window system tells the frame of a window just put in place, a
// frame that it put beyond the screens is moved onto one. The camera look's
// size reported late is no framed place (NoteFramedGeometry).
void CMainFrame::CheckFramePlace() {
    if (!m_checkFramePlace || m_bCameraLook || !isVisible() || frameGeometry().top() >= geometry().top()) return;
    if (CoversScreen(geometry())) return;
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) return;
    m_checkFramePlace = false;
    const QRect place = PlaceOnScreens(geometry());
    if (place != geometry()) setGeometry(place);
}

void CMainFrame::LoadSettings(QSettings& qsettings) {
    StrictSettings settings(qsettings, m_stage.m_pLog);
    m_folders.m_openFolder = settings.Text("folders/open").value_or(QString()).toStdString();
    m_folders.m_saveFolder = settings.Text("folders/save").value_or(QString()).toStdString();
    m_folders.m_saveType = settings.Text("folders/saveType").value_or(QString()).toStdString();

    m_captureMenus->SetChosenSource(settings.Text("camera/source").value_or(QString()));
    if (const std::optional<QStringList> recent = settings.TextList("camera/recent")) {
        m_captureMenus->SetRecentFiles(*recent);
    }
    m_camera.format = LoadFormat(settings);
    for (const Command& command : Commands()) {
        const Remembered& r = command.remembered;
        if (r.key != nullptr) r.set(m_controller, settings.Chosen(r).value_or(r.fallback));
    }
    m_stage.m_tracking.method = TrackingExact;
    if (const std::optional<QString> name = settings.Text("tracking/method")) {
        const std::optional<int32_t> method = TrackingMethodFromName(*name);
        if (method) {
            m_stage.m_tracking.method = *method;
        } else {
            settings.Reject("tracking/method", *name, "'exact' or 'follow'");
        }
    }
    m_controller.Outputs().folder = settings.Text("record/folder").value_or(QString()).toStdString();
    m_controller.SetLastFit(LoadRememberedFit(settings));
    m_controller.SetResumeDecided(settings.Chosen(kResumeDecided).value_or(0) != 0);
    m_bPictureOpened = m_bPictureOpened || settings.Chosen(kPictureOpened).value_or(0) != 0;
    m_controller.SetRecordToResume(LoadResumeRecord(settings, m_stage.m_treatment));
    const std::optional<QString> camera = settings.Text("resume/camera");
    m_cameraToResume = camera ? std::optional<std::string>(camera->toStdString()) : std::nullopt;

    if (const std::optional<QRect> geometry = settings.Rect("window/geometry")) {
        if (const std::optional<QRect> place = UsablePlace(*geometry)) {
            m_normalGeometry = *place;
            m_checkFramePlace = true;
            if (!m_bCameraLook) setGeometry(*place);
        } else {
            settings.Reject("window/geometry", *geometry, "a framed window's place");
        }
    }
    UpdateCommandChecks();
}

std::vector<std::pair<QString, QVariant>> CMainFrame::RememberedValues() const {
    QVariant format;
    if (const auto& f = m_camera.format) {
        format = QStringList{QString::fromStdString(f->mediaType), QString::number(f->width),
                             QString::number(f->height), QString::number(f->rateNum), QString::number(f->rateDen)};
    }
    const auto [fitPath, fitSize, fitCorners] = FitValues(FitToRemember());
    std::vector<std::pair<QString, QVariant>> values = {
        {"folders/open", QString::fromStdString(m_folders.m_openFolder)},
        {"folders/save", QString::fromStdString(m_folders.m_saveFolder)},
        {"folders/saveType", QString::fromStdString(m_folders.m_saveType)},
        {"camera/source", m_captureMenus->ChosenSource()},
        {"camera/recent", m_captureMenus->RecentFiles()},
        {"camera/format", format},
    };
    for (const Command& command : Commands()) {
        const Remembered& r = command.remembered;
        if (r.key == nullptr) continue;
        const int value = r.get(m_controller);
        values.emplace_back(r.key, r.form == Remembered::Form::Flag ? QVariant(value != 0) : QVariant(value));
    }
    values.insert(values.end(), {
                                    {"tracking/method", TrackingMethodName(m_stage.m_tracking.method)},
                                    {"record/folder", QString::fromStdString(m_controller.Outputs().folder)},
                                    {"fit/path", fitPath},
                                    {"fit/size", fitSize},
                                    {"fit/corners", fitCorners},
                                    {"resume/decided", m_controller.ResumeDecided()},
                                    {"start/pictureOpened", m_bPictureOpened},
                                    {"resume/camera", CameraToResume()},
                                    // The framed window's place, also while the camera look covers the screen.
                                    {"window/geometry", FramedGeometry()},
                                });
    const std::vector<std::pair<QString, QVariant>> resume = ResumeValues(m_controller.PictureToResume());
    values.insert(values.end(), resume.begin(), resume.end());
    return values;
}

namespace {
void WriteValues(QSettings& settings, const std::vector<std::pair<QString, QVariant>>& values) {
    for (const auto& [key, value] : values) {
        if (value.isValid()) {
            settings.setValue(key, value);
        } else {
            settings.remove(key);
        }
    }
    settings.sync();
}

// Whether the settings may go into this file: a file marked read-only is the
// user's to keep as it is, also for root, whom the system would let write.
bool MayWrite(const QFileInfo& file) {
    constexpr QFile::Permissions kWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    return !file.exists() || (file.isFile() && (file.permissions() & kWrite) != 0);
}
}  // namespace

void CMainFrame::SaveSettings(QSettings& settings) const { WriteValues(settings, RememberedValues()); }

void CMainFrame::KeepSettingsIn(const QString& path) {
    m_settingsFile = path;
    m_writtenSettings = RememberedValues();  // what the file was just read as
}

void CMainFrame::NoteSettingsChange() {
    if (!m_settingsFile.isEmpty()) m_settingsTimer.start();
}

bool CMainFrame::WriteSettings(bool ending) {
    m_settingsTimer.stop();
    if (m_settingsFile.isEmpty()) return true;
    std::vector<std::pair<QString, QVariant>> values = RememberedValues();
    // At the end the whole file is written, whatever became of it meanwhile.
    if (!ending && values == m_writtenSettings) return true;
    bool written = MayWrite(QFileInfo(m_settingsFile));
    if (written) {
        QSettings settings(m_settingsFile, QSettings::IniFormat);
        WriteValues(settings, values);
        written = settings.status() == QSettings::NoError;
    }
    if (written) {
        m_writtenSettings = std::move(values);
        return true;
    }
    // Told once a run; later changes are tried again, untold.
    DebugLogF(m_stage.m_pLog, "settings: writing %s failed\n", qPrintable(m_settingsFile));
    if (m_bSettingsFailureTold) return false;
    m_bSettingsFailureTold = true;
    const QString text = tr(kSettingsNotice).arg(QDir::toNativeSeparators(m_settingsFile));
    if (ending) {
        std::fprintf(stderr, "mirasoku: %s\n", qPrintable(text));
    } else {
        ShowNotice(text);
    }
    return false;
}
