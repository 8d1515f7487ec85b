#include "shell/MainFrame.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImageReader>
#include <QMimeData>
#include <QThread>
#include <algorithm>
#include <filesystem>
#include <new>
#include <system_error>
#include <utility>
#include "common/Log.h"
#include "overlay/BuildOverlay.h"
#include "overlay/OverlayBuildWorker.h"
#include "overlay/CornerFit.h"
#include "overlay/PictureLook.h"
#include "overlay/QtCodecs.h"
#include "view/ChildView.h"

namespace {

// The first local file among the dropped addresses, as the bytes of its
// name: the address carries them percent-encoded, which a name that is not
// UTF-8 would not survive as text.
std::string DroppedFile(const QMimeData* data) {
    if (data == nullptr) return {};
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
    }
    return {};
}

// The first picture the clipboard offers encoded in a type a reader reads:
// PNG first, lossless and offered by most programs, then the others in the
// order offered. Empty when there is none, or its owner gives no bytes.
QByteArray EncodedClipboardPicture(const QMimeData* offered) {
    if (offered == nullptr) return {};
    QStringList types = offered->formats();
    std::stable_partition(types.begin(), types.end(), [](const QString& t) { return t == u"image/png"; });
    for (const QString& type : types) {
        if (!type.startsWith(u"image/") || QImageReader::imageFormatsForMimeType(type.toLatin1()).isEmpty()) continue;
        QByteArray bytes = offered->data(type);
        if (!bytes.isEmpty()) return bytes;
    }
    return {};
}

}  // namespace

void CMainFrame::OnResetParameters() {
    // The reset of a file opened again starts from the fit last made for it.
    m_stage.m_fit = std::exchange(m_pendingFit, CornerFit{});
    m_stage.m_fZoom = 1.0f;
    m_stage.m_fAngle = 0.0f;
    m_stage.m_nOverlayX = 0;
    m_stage.m_nOverlayY = 0;
    // A large overlay comes in place later, at the corner as well.
    ReportBuild(BuildOrRequest(m_stage, OverlayShape::Of(m_stage), true), m_dialogs, m_stage.m_pLog);
    InvalidateView();
}

// The overlay built again from the picture turned over, in its place; a
// build that fails leaves the choice as it was.
void CMainFrame::OnTurnPicture(bool& turned) {
    turned = !turned;
    if (!RebuildOverlay()) {
        turned = !turned;
        UpdateCommandChecks();
    }
}

// L and Shift+L switch to their look, or back to the picture as it is.
void CMainFrame::OnPictureLook(int32_t look) {
    m_stage.m_nPictureLook = m_stage.m_nPictureLook == look ? PictureLookColour : look;
    RebuildOverlay();
}

// The line art's next colour, shown as line art.
void CMainFrame::OnStencilColour() {
    m_stage.m_nStencilColour = (m_stage.m_nStencilColour + 1) % kStencilColours;
    m_stage.m_nPictureLook = PictureLookLines;
    RebuildOverlay();
}

// The overlay keeps its centre, about which it turns, should its side change.
bool CMainFrame::RebuildOverlay() {
    const bool placed = !m_stage.m_imgOverlay.IsNull();
    const ClientPoint centre = CentreOf(m_stage);
    BuildResult result{BuildOutcome::Built};
    if (!m_stage.m_imgPicture.IsNull()) {
        result = BuildOrRequest(m_stage, OverlayShape::Of(m_stage));
        ReportBuild(result, m_dialogs, m_stage.m_pLog);
    }
    const bool built = result.outcome == BuildOutcome::Built || result.outcome == BuildOutcome::Pending;
    if (built && placed && !m_stage.m_imgOverlay.IsNull()) PlaceCentreAt(m_stage, centre);
    UpdateCommandChecks();
    InvalidateView();
    return built;
}

// P shows the picture's corners to be dragged onto the paper's, or hides
// them; the fit stays either way.
void CMainFrame::OnToggleFitting() {
    m_stage.m_bFitting = !m_stage.m_bFitting;
    UpdateCommandChecks();
    InvalidateView();
}

void CMainFrame::OnClearFit() {
    if (!m_stage.m_fit.active) return;
    m_stage.m_fit = CornerFit{};
    RebuildOverlay();
}

// G shows and hides the grid; Shift+G shows it at the next spacing.
void CMainFrame::OnGrid(bool nextSpacing) {
    if (nextSpacing) {
        const int32_t d = m_stage.m_nGridDivisions;
        m_stage.m_nGridDivisions = d == 4 ? 8 : d == 8 ? 16 : 4;
        m_stage.m_bGrid = true;
    } else {
        m_stage.m_bGrid = !m_stage.m_bGrid;
    }
    RebuildOverlay();
}

void CMainFrame::PostOpenPictureFile(const std::string& path) {
    QMetaObject::invokeMethod(
        this, [this, path] { OpenPicture(path); }, Qt::QueuedConnection);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedFile(event->mimeData()).empty()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
    const std::string path = DroppedFile(event->mimeData());
    if (path.empty()) return;
    event->acceptProposedAction();
    // Opened after the drop has finished, so that a message box does not
    // hold the dragging program.
    PostOpenPictureFile(path);
}

void CMainFrame::OnOpenPicture() {
    ChooseAndOpenPicture(*m_dialogs, *m_codecs, *this, [this](const std::string& path) { OpenPicture(path); });
}

void CMainFrame::OpenPicture(const std::string& path) {
    int w = 0, h = 0;
    const bool large = m_codecs->PictureSize(path, w, h) && int64_t{w} * h >= kLargePicturePixels;
    ICodecs* codecs = m_codecs;
    OpenPictureBy(path, large, [codecs, path](CImage& picture, const std::atomic<bool>& stop) {
        LoadPicture(*codecs, path, picture, &stop);
    });
}

// A decode superseded before it starts is dropped; one under way stops
// before Qt's read and before the conversion (a read itself cannot be
// interrupted), and what it decoded is not put in place.
void CMainFrame::OpenPictureBy(const std::string& path, bool large, Decode decode) {
    Q_ASSERT(QThread::currentThread() == thread());
    if (!large) {
        m_decodes.Cancel();  // an open under way is overtaken
        const std::atomic<bool> never{false};
        // The opening is one step for undo, its reset with it.
        const UndoScope step(m_wndView->Steps(), m_stage);
        OpenDecodedPicture(m_stage, *m_dialogs, *this, path, [&](CImage& picture) { decode(picture, never); });
        m_bOpenAwaitsBuild = m_wndView->Builder().Pending();
        NoteWork();
        return;
    }
    m_decodes.Submit([this, decode = std::move(decode), path](const JobRunner::CancelToken& stop) -> JobRunner::Apply {
        auto picture = std::make_shared<CImage>();
        decode(*picture, stop);
        return [this, path, picture] {
            const UndoScope step(m_wndView->Steps(), m_stage);
            PutOpenedPicture(m_stage, *m_dialogs, *this, path, *picture);
            m_bOpenAwaitsBuild = m_wndView->Builder().Pending();
            NoteWork();
        };
    });
    NoteWork();
}

bool CMainFrame::Busy() const {
    Q_ASSERT(QThread::currentThread() == thread());
    return m_decodes.Pending() || m_wndView->Builder().Pending() || m_savesUnderWay > 0;
}

// Called as work starts or ends.
void CMainFrame::NoteWork() {
    if (Busy()) {
        if (!m_busyTitle && !m_busyTimer.isActive()) m_busyTimer.start();
        return;
    }
    m_busyTimer.stop();
    if (std::exchange(m_busyTitle, false)) UpdateTitle();
}

void CMainFrame::OnBusyTimer() {
    if (!Busy()) return;
    m_busyTitle = true;
    UpdateTitle();
}

void CMainFrame::OnOverlayBuilt(int outcome) {
    NoteWork();
    const bool built = outcome == static_cast<int>(BuildOutcome::Built);
    if (std::exchange(m_bOpenAwaitsBuild, false)) {
        if (built) {
            PostShowHandles();
            InvalidateView();
        } else {
            m_dialogs->AppMessageBox(kMsgOverlayCreateFailed);
        }
    }
    UpdateCommandChecks();
}

// The picture a snapshot would save, as an image on the clipboard; nothing
// before the view has a picture.
void CMainFrame::OnEditCopy() {
    const QImage picture = QImageFromPicture(m_stage.m_imgBack);
    if (picture.isNull()) return;
    // The snapshot's pixels: no alpha, whatever the buffer's layout.
    QGuiApplication::clipboard()->setImage(picture.convertToFormat(QImage::Format_RGB32));
}

// The clipboard's picture as the overlay picture, opened as a file is: its
// encoded bytes sized by their header before they are decoded, a large one
// decoded off this thread, with the same bounds and messages. Only a picture
// offered already decoded (no encoded type at all) is taken as it is. A
// clipboard without a picture leaves the picture as it was.
void CMainFrame::OnEditPaste() {
    QByteArray encoded;
    QImage decoded;
    try {
        const QMimeData* offered = QGuiApplication::clipboard()->mimeData();
        encoded = EncodedClipboardPicture(offered);
        if (encoded.isEmpty() && offered != nullptr && offered->hasImage()) {
            decoded = QGuiApplication::clipboard()->image();
        }
    } catch (const std::bad_alloc&) {
        // More than there is memory for, as a file that asks for it fails.
        m_dialogs->AppMessageBox(kMsgOverlayCreateFailed);
        return;
    }
    if (!encoded.isEmpty()) {
        int w = 0, h = 0;
        const bool large = EncodedPictureSize(encoded, w, h) && int64_t{w} * h >= kLargePicturePixels;
        OpenPictureBy(std::string(), large, [encoded](CImage& picture, const std::atomic<bool>& stop) {
            LoadEncodedPicture(encoded, picture, &stop);
        });
        return;
    }
    if (decoded.isNull()) {
        m_dialogs->AppMessageBox(kMsgClipboardHasNoPicture);
        return;
    }
    OpenPictureBy(std::string(), false, [&decoded](CImage& picture, const std::atomic<bool>&) {
        if (PictureCanMakeOverlay(decoded.width(), decoded.height())) PictureFromQImage(decoded, picture);
    });
}

void CMainFrame::PictureLoaded(const std::string& path) {
    m_lastFit = FitToRemember();
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    m_picturePath = path;
    m_pictureSize = error ? -1 : static_cast<int64_t>(size);
    m_pendingFit = CornerFit{};
    const CImage& picture = m_stage.m_imgPicture;
    if (!picture.IsNull() && m_pictureSize >= 0 && m_lastFit.path == path && m_lastFit.size == m_pictureSize &&
        FitAcceptable(picture.GetWidth(), picture.GetHeight(), m_lastFit.fit.x, m_lastFit.fit.y)) {
        m_pendingFit = m_lastFit.fit;
    }
}

RememberedFit CMainFrame::FitToRemember() const {
    if (m_picturePath.empty() || m_pictureSize < 0) return m_lastFit;
    if (m_stage.m_fit.active) return RememberedFit{m_picturePath, m_pictureSize, m_stage.m_fit};
    // The shown picture's fit was removed: nothing is kept for its file.
    return m_lastFit.path == m_picturePath ? RememberedFit{} : m_lastFit;
}
