#include "shell/MainFrame.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>
#include <QThread>
#include <algorithm>
#include <new>
#include <utility>
#include "common/Log.h"
#include "overlay/BuildOverlay.h"
#include "overlay/OverlayBuildWorker.h"
#include "overlay/QtCodecs.h"
#include "output/CleanOutput.h"
#include "view/ChildView.h"
#include "view/WholePicture.h"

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

// Over the view and in the title when the picture to resume cannot be
// opened again; %1 is its file's name.
const char* const kResumeNotice = QT_TRANSLATE_NOOP("CMainFrame", "前回の画像を開けません: %1");

}  // namespace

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

void CMainFrame::ChoosePicture() {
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
        {
            const std::atomic<bool> never{false};
            // The opening is one step for undo, its reset with it.
            const UndoScope step(m_wndView->Steps(), m_stage);
            OpenDecodedPicture(m_stage, &m_wndView->Builder(), *m_dialogs, *this, path,
                               [&](CImage& picture) { decode(picture, never); });
            m_controller.PictureOpened();
        }
        emit pictureOpenEnded(path);
        return;
    }
    DecodeOffThread(std::move(decode), [this, path](CImage& picture) {
        {
            const UndoScope step(m_wndView->Steps(), m_stage);
            PutOpenedPicture(m_stage, &m_wndView->Builder(), *m_dialogs, *this, path, picture);
            m_controller.PictureOpened();
        }
        emit pictureOpenEnded(path);
    });
}

void CMainFrame::DecodeOffThread(Decode decode, std::function<void(CImage&)> put) {
    m_decodes.Submit(
        [decode = std::move(decode), put = std::move(put)](const JobRunner::CancelToken& stop) -> JobRunner::Apply {
            auto picture = std::make_shared<CImage>();
            decode(*picture, stop);
            return [put, picture] { put(*picture); };
        });
    m_controller.NoteWork();
}

void CMainFrame::ResumePicture(bool afterCameraStart) {
    if (!m_controller.Resumes() || !m_controller.RecordToResume()) return;
    if (afterCameraStart) {
        AfterCameraStart(
            [this] { QMetaObject::invokeMethod(this, &CMainFrame::OpenResumedPicture, Qt::QueuedConnection); });
    } else {
        QMetaObject::invokeMethod(this, &CMainFrame::OpenResumedPicture, Qt::QueuedConnection);
    }
}

// Only the file as it was read last time is opened: another picture under
// the same name would be given a shape made for another.
void CMainFrame::OpenResumedPicture() {
    const std::optional<ResumeRecord> record = m_controller.RecordToResume();
    if (!record || !m_stage.m_imgPicture.IsNull()) return;
    const std::optional<FileStamp> stamp = StampOf(record->path);
    if (!stamp || *stamp != record->stamp) {
        ShowResumeFailure(record->path, stamp ? "changed" : "gone");
        return;
    }
    int w = 0, h = 0;
    const bool large = m_codecs->PictureSize(record->path, w, h) && int64_t{w} * h >= kLargePicturePixels;
    ICodecs* codecs = m_codecs;
    const std::string path = record->path;
    Decode decode = [codecs, path](CImage& picture, const std::atomic<bool>& stop) {
        LoadPicture(*codecs, path, picture, &stop);
    };
    if (large) {
        DecodeOffThread(std::move(decode), [this, r = *record](CImage& picture) { PutResumedPicture(r, picture); });
        return;
    }
    m_decodes.Cancel();  // an open under way is overtaken
    const std::atomic<bool> never{false};
    CImage picture(m_stage.m_pAllocator);
    decode(picture, never);
    PutResumedPicture(*record, picture);
}

void CMainFrame::PutResumedPicture(const ResumeRecord& record, CImage& picture) {
    if (picture.IsNull()) {
        ShowResumeFailure(record.path, "unreadable");
        return;
    }
    m_controller.ResumeShapeAtNextReset(record.shape);
    {
        const UndoScope step(m_wndView->Steps(), m_stage);
        PutOpenedPicture(m_stage, &m_wndView->Builder(), *m_dialogs, *this, record.path, picture);
        m_controller.PictureOpened();
    }
    UpdateCommandChecks();  // the shape's look, key and grid
}

// The start goes on without it; the settings keep no record of it from now on.
void CMainFrame::ShowResumeFailure(const std::string& path, const char* why) {
    DebugLogF(m_stage.m_pLog, "resume: %s is %s\n", path.c_str(), why);
    m_controller.DropRecordToResume();
    NoteSettingsChange();
    ShowNotice(tr(kResumeNotice).arg(QFileInfo(QString::fromStdString(path)).fileName()));
}

bool CMainFrame::Busy() const {
    Q_ASSERT(QThread::currentThread() == thread());
    return m_controller.Busy();
}

bool CMainFrame::BuildPending() const { return m_wndView->Builder().Pending(); }

OverlayBuildWorker* CMainFrame::BuildWorker() { return &m_wndView->Builder(); }

void CMainFrame::FitToView() { m_wndView->FitToView(); }

// Over the view only: a hint is no state for the title to carry.
void CMainFrame::ShowHint(const char* text) { ShowNotice(QCoreApplication::translate("Messages", text), false); }

void CMainFrame::OnOverlayBuilt(int outcome) {
    m_controller.OverlayBuilt(outcome == static_cast<int>(BuildOutcome::Built));
}

bool CMainFrame::CleanPicture(CImage& picture) {
    return ComposeCleanOutput(m_stage, m_controller.Outputs().viewSize ? OutputSize::View : OutputSize::Camera,
                              picture);
}

// The picture a snapshot would save, as an image on the clipboard; nothing
// before the view has a picture.
void CMainFrame::CopyView() {
    CImage clean(m_stage.m_pAllocator);
    if (m_controller.Outputs().cleanSnapshot && !CleanPicture(clean)) return;
    const QImage picture = QImageFromPicture(m_controller.Outputs().cleanSnapshot ? clean : m_stage.m_imgBack);
    if (picture.isNull()) return;
    // The snapshot's pixels: no alpha, whatever the buffer's layout.
    QGuiApplication::clipboard()->setImage(picture.convertToFormat(QImage::Format_RGB32));
}

// The clipboard's picture as the overlay picture, opened as a file is: its
// encoded bytes sized by their header before they are decoded, a large one
// decoded off this thread, with the same bounds and messages. Only a picture
// offered already decoded (no encoded type at all) is taken as it is. A
// clipboard without a picture leaves the picture as it was.
void CMainFrame::PastePicture() {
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

// The first picture ever opened ends the first-start line for good.
void CMainFrame::PictureLoaded(const std::string& path) {
    m_controller.PictureLoaded(path);
    if (!m_stage.m_imgPicture.IsNull() && !std::exchange(m_bPictureOpened, true)) NoteSettingsChange();
    UpdateViewLines();
}
