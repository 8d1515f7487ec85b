#include "view/ChildView.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/FrameStats.h"
#include "common/ThreadBudget.h"
#include "overlay/BuildOverlay.h"
#include "overlay/OverlayBuildWorker.h"
#include "tracking/TrackingWorker.h"
#include "view/Composite.h"
#include "view/QtDialogs.h"
#include "view/QtTextPainter.h"
#include "view/ValueLine.h"

namespace {

struct ContextItem {
    const char* text;  // nullptr for a separator
    int id;
};

// The context menu's items, in menu order.
constexpr ContextItem kContextMenu[] = {
    {QT_TRANSLATE_NOOP("CChildView", "カメラ"), ID_CONTEXT_CAMERA},
    {QT_TRANSLATE_NOOP("CChildView", "画像"), ID_CONTEXT_PICTURE},
    {nullptr, 0},
    {QT_TRANSLATE_NOOP("CChildView", "重ね画像表示・非表示"), ID_CONTEXT_OVERLAY},
    {QT_TRANSLATE_NOOP("CChildView", "パラメータ　リセット"), ID_CONTEXT_RESET},
    {nullptr, 0},
    {QT_TRANSLATE_NOOP("CChildView", "追跡"), ID_CONTEXT_TRACKING},
    {nullptr, 0},
    {QT_TRANSLATE_NOOP("CChildView", "画像保存"), ID_CONTEXT_SAVE},
    {nullptr, 0},
    {QT_TRANSLATE_NOOP("CChildView", "終了"), ID_CONTEXT_EXIT},
};

// How long the opacity line stays after the last change.
constexpr int kValueLineMs = 1500;

// Beside the pointer over a locked overlay.
const char* const kLockLineText = QT_TRANSLATE_NOOP("CChildView", "ロック中");
// Beside a fit corner held at the edge of the shapes the fit takes.
const char* const kCornerHeldText = QT_TRANSLATE_NOOP("CChildView", "この形は折り返しになります");

// Whether a client point in device pixels lies in the view.
bool InsideClient(QPoint p, QSize client) {
    return p.x() >= 0 && p.y() >= 0 && p.x() < client.width() && p.y() < client.height();
}

}  // namespace

uint32_t KeyStateFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    uint32_t flags = 0;
    if (buttons & Qt::LeftButton) flags |= MK_LBUTTON;
    if (buttons & Qt::RightButton) flags |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) flags |= MK_MBUTTON;
    if (buttons & Qt::XButton1) flags |= MK_XBUTTON1;
    if (buttons & Qt::XButton2) flags |= MK_XBUTTON2;
    if (modifiers & Qt::ShiftModifier) flags |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) flags |= MK_CONTROL;
    return flags;
}

CChildView::CChildView(OverlayStage& stage, QWidget* parent)
    : QWidget(parent),
      m_stage(stage),
      m_cursors(*this),
      m_ownDialogs(std::make_unique<QtDialogs>(this)),
      m_dialogs(m_ownDialogs.get()),
      m_textPainter(std::make_unique<QtTextPainter>()),
      m_builder(std::make_unique<OverlayBuildWorker>(
          [this] { QMetaObject::invokeMethod(this, "update", Qt::QueuedConnection); })),
      m_tracker(std::make_unique<TrackingWorker>(
          [this] { QMetaObject::invokeMethod(this, "update", Qt::QueuedConnection); },
          [this](OverlayStage& stage) {
              // The follow method turns and zooms the overlay at the camera's
              // rate: a build that fails is logged, not put up as a box, and
              // the build runs on this thread alone, so that the paint never
              // waits for a second thread the decoder holds. A large one goes
              // to the build worker, after any build pending there.
              const SoleOpenMpThread sole;
              const BuildResult result = BuildOrRequest(m_builder.get(), stage, ShapeOf(stage));
              ReportBuild(result, nullptr, stage.m_pLog);
              return result.outcome == BuildOutcome::Built || result.outcome == BuildOutcome::Pending;
          })) {
    setCursor(Qt::ArrowCursor);
    // The back buffer covers every pixel: no erase before a paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    // Moves arrive without a button too, for the zone cursors; the right
    // button's menu is the view's own.
    setMouseTracking(true);
    setContextMenuPolicy(Qt::PreventContextMenu);
    m_handlesTimer.setInterval(kHandlesTimerPeriodMs);
    connect(&m_handlesTimer, &QTimer::timeout, this, [this] { OnTimer(m_stage, kHandlesTimerId); });
    // A line of its own, not part of the composite picture: a snapshot never carries it.
    m_shownValues = ValuesOf(m_stage);
    m_valueLine = new QLabel(this);
    m_valueLine->setStyleSheet(kViewLineStyle);
    m_valueLine->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_valueLine->hide();
    m_valueLineTimer.setSingleShot(true);
    m_valueLineTimer.setInterval(kValueLineMs);
    connect(&m_valueLineTimer, &QTimer::timeout, m_valueLine, &QWidget::hide);
    m_lockLine = new QLabel(tr(kLockLineText), this);
    m_lockLine->setStyleSheet(kViewLineStyle);
    m_lockLine->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_lockLine->adjustSize();
    m_lockLine->hide();
    m_cornerLine = new QLabel(tr(kCornerHeldText), this);
    m_cornerLine->setObjectName(QStringLiteral("cornerHeldLine"));
    m_cornerLine->setStyleSheet(kViewLineStyle);
    m_cornerLine->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_cornerLine->adjustSize();
    m_cornerLine->hide();
}

CChildView::~CChildView() {
    m_tracker.reset();  // its thread asks this widget for repaints
    m_builder.reset();
}

QSize CChildView::ClientSize() const {
    const qreal dpr = devicePixelRatioF();
    return {static_cast<int>(std::lround(width() * dpr)), static_cast<int>(std::lround(height() * dpr))};
}

void CChildView::OnSize() {
    const ViewMapping old = ViewMappingOf(m_stage);
    const QSize size = ClientSize();
    ResizeView(m_stage, size.width(), size.height());
    KeepOverlayOnPicture(m_stage, m_builder.get(), old, Dialogs());
}

void CChildView::Rescale() {
    const ViewMapping old = ViewMappingOf(m_stage);
    const QSize size = ClientSize();
    UpdateDisplayScale(m_stage, size.width(), size.height());
    KeepOverlayOnPicture(m_stage, m_builder.get(), old, Dialogs());
    update();
}

void CChildView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    OnSize();
}

void CChildView::OnPaint() {
    CImage& back = m_stage.m_imgBack;
    if (back.IsNull()) return;
    FrameStats* stats = m_stage.m_pStats;
    const int64_t start = stats != nullptr ? FrameStats::NowNs() : 0;
    const uint64_t shownBefore = m_stage.m_view.shownSerial;
    ApplyBuiltOverlay();
    // Every change reaches a paint: one not made by tracking (below) shows
    // the opacity line, after this paint.
    if (ValuesOf(m_stage) != m_shownValues) {
        QMetaObject::invokeMethod(
            this, [this] { ShowValueLine(); }, Qt::QueuedConnection);
    }
    // The place the tracking search found since the last composite.
    m_tracker->Apply(m_stage);
    m_shownValues = ValuesOf(m_stage);
    if (m_tracker->TakeBehindNotice()) emit trackingBehind();
    if (const bool lost = TrackingLost(); lost != std::exchange(m_shownLost, lost)) emit trackingLostChanged();
    // Nothing changed since the picture in the back buffer was made (an
    // expose, a repeated request): it is shown as it is.
    const CompositeInputs inputs = CurrentCompositeInputs(m_stage);
    if (inputs != m_composed) {
        if (m_beforeComposite) m_beforeComposite();
        PaintComposite(m_stage, m_textPainter.get(), m_tracker.get());
        m_composed = inputs;
    } else if (m_tracker->StepOwed()) {
        // The last composite's tracking step found a search under way: it
        // runs now, on the newest frame, as the composite's would have.
        m_tracker->Start(m_stage);
    }

    // The back buffer already lies in the window's own 32-bit layout, top row
    // first: wrapped as it is, it goes to the window in one plain copy.
    QImage picture(back.GetBits(), back.GetWidth(), back.GetHeight(), back.GetPitch(), QImage::Format_RGB32);
    picture.setDevicePixelRatio(devicePixelRatioF());
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), picture);
    painter.end();

    if (stats != nullptr) {
        stats->AddPaint(double(FrameStats::NowNs() - start) * 1e-6);
        if (m_stage.m_view.shownSerial != shownBefore) m_frameAwaitsFlush = true;
    }
}

void CChildView::paintEvent(QPaintEvent*) { OnPaint(); }

// A large overlay built off this thread goes in place before the composite;
// a refused one shows its box unless its gesture showed one already.
void CChildView::ApplyBuiltOverlay() {
    const std::optional<BuildResult> result = m_builder->Apply(m_stage);
    if (!result) return;
    ReportBuild(*result, m_stage.m_gesture.refused ? nullptr : &Dialogs(), m_stage.m_pLog);
    if (result->outcome == BuildOutcome::Failed) m_stage.m_gesture.refused = true;
    emit overlayBuilt(static_cast<int>(result->outcome));
}

OverlayBuildWorker& CChildView::Builder() { return *m_builder; }

OverlayBuildWorker* CChildView::BuildWorker() { return m_builder.get(); }

void CChildView::ShowValueLine() {
    const std::string text = ValueLineText(m_stage, tr(kValueLineFormat).toStdString());
    m_valueLine->setText(QString::fromStdString(text));
    m_valueLine->adjustSize();
    m_valueLine->move(width() - m_valueLine->width() - 8, height() - m_valueLine->height() - 8);
    m_valueLine->show();
    m_valueLineTimer.start();
}

void CChildView::OnFrameFlushed() {
    if (!m_frameAwaitsFlush) return;
    m_frameAwaitsFlush = false;
    if (FrameStats* stats = m_stage.m_pStats) stats->AddShown(m_stage.m_view.shownClock, FrameStats::NowNs());
}

// A view that is its own window paints and flushes in its update request.
bool CChildView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::UpdateRequest && isWindow()) OnFrameFlushed();
    return handled;
}

void CChildView::SetDialogs(IDialogs* dialogs) { m_dialogs = dialogs ? dialogs : m_ownDialogs.get(); }

IDialogs& CChildView::Dialogs() { return *m_dialogs; }

bool CChildView::OnCmdMsg(int id) {
    switch (id) {
        case ID_EDIT_UNDO: OnUndo(m_stage, *this); return true;
        case ID_EDIT_REDO: OnRedo(m_stage, *this); return true;
        default: return OnContextCommand(*this, id);
    }
}

void CChildView::PostShowHandles() {
    QMetaObject::invokeMethod(
        this, [this] { ShowHandles(m_stage, *this); }, Qt::QueuedConnection);
}

void CChildView::PostLButtonUp() {
    QMetaObject::invokeMethod(
        this, [this] { OnLButtonUp(m_stage, *this); }, Qt::QueuedConnection);
}

QPoint CChildView::DevicePoint(const QPointF& logical) const {
    const qreal dpr = devicePixelRatioF();
    return {static_cast<int>(std::floor(logical.x() * dpr)), static_cast<int>(std::floor(logical.y() * dpr))};
}

void CChildView::EndPointerEvent() {
    if (!m_cursorChosen) m_cursors.Restore(*this);
}

// One pointer message: the handler gets the point in device pixels, and the
// arrow is put back unless it chose another shape. No pointer capture is
// taken: a move or a release that Qt delivers while the pointer is outside
// the view is left out, as if another window had it.
template <typename Handler>
void CChildView::PointerEvent(QMouseEvent* event, bool insideOnly, Handler&& handle) {
    const QPoint p = DevicePoint(event->position());
    if (insideOnly && !InsideClient(p, ClientSize())) return;
    BeginPointerEvent();
    handle(p);
    EndPointerEvent();
    event->accept();
}

void CChildView::mousePressEvent(QMouseEvent* event) {
    if (m_locked && event->button() == Qt::LeftButton) return;
    PointerEvent(event, false, [&](QPoint p) {
        if (event->button() == Qt::LeftButton) {
            OnLButtonDown(m_stage, *this, p.x(), p.y());
        } else if (event->button() == Qt::RightButton) {
            OnRButtonDown(m_stage, *this);
        }
    });
}

void CChildView::mouseReleaseEvent(QMouseEvent* event) {
    PointerEvent(event, true, [&](QPoint p) {
        if (event->button() == Qt::LeftButton) {
            OnLButtonUp(m_stage, *this);
            m_cornerLine->hide();
        } else if (event->button() == Qt::RightButton) {
            OnRButtonUp(m_stage, *this, p.x(), p.y());
        }
    });
}

void CChildView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (m_locked) return;
    PointerEvent(event, false, [&](QPoint p) {
        if (event->button() == Qt::LeftButton) OnLButtonDblClk(m_stage, *this, p.x(), p.y());
    });
}

// Locked, a move shows the arrow only: no zone cursors, no drag; over the
// overlay, the lock's line says why.
void CChildView::mouseMoveEvent(QMouseEvent* event) {
    PointerEvent(event, true, [&](QPoint p) {
        if (!m_locked) OnMouseMove(m_stage, *this, KeyStateFlags(event->buttons(), event->modifiers()), p.x(), p.y());
        ShowLockLine(m_locked && HitTestOverlay(m_stage, p.x(), p.y()) >= HitBody, event->position());
        ShowBesidePointer(*m_cornerLine, m_stage.m_gesture.cornerHeld, event->position());
    });
}

void CChildView::leaveEvent(QEvent* event) {
    ShowLockLine(false);
    QWidget::leaveEvent(event);
}

// Locking takes the handles away at once; they stay away while locked.
void CChildView::SetLocked(bool locked) {
    m_locked = locked;
    if (!locked) ShowLockLine(false);
    if (locked && std::exchange(m_stage.m_bHandles, false)) update();
}

bool CChildView::TrackingLost() const {
    return m_stage.m_nTracking != TrackingOff && m_stage.m_tracking.method == TrackingFollow && m_tracker->FollowLost();
}

// Below and right of the pointer, moved inside the view near its edges.
void CChildView::ShowLockLine(bool show, QPointF pointer) { ShowBesidePointer(*m_lockLine, show, pointer); }

// A line just below and right of the pointer, kept inside the view.
void CChildView::ShowBesidePointer(QLabel& line, bool show, QPointF pointer) {
    if (!show) {
        line.hide();
        return;
    }
    constexpr int kOffset = 16;
    const QSize size = line.size();
    const int x = std::clamp(static_cast<int>(pointer.x()) + kOffset, 0, std::max(0, width() - size.width()));
    const int y = std::clamp(static_cast<int>(pointer.y()) + kOffset, 0, std::max(0, height() - size.height()));
    line.move(x, y);
    line.show();
}

void CChildView::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (delta == 0) {  // a sideways wheel only
        event->ignore();
        return;
    }
    if (m_locked) return;
    OnMouseWheel(m_stage, *this, static_cast<int16_t>(delta));
    event->accept();
}

// Keys of the overlay, each acting like the matching mouse gesture: arrows
// move it by a pixel (Shift: 10), + and - zoom, [ and ] turn it by a degree
// (Shift: 15), Page Up and Page Down fade it by a sixteenth (Shift: by one).
void CChildView::keyPressEvent(QKeyEvent* event) {
    if (m_locked) {
        QWidget::keyPressEvent(event);
        return;
    }
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    const int step = shift ? 10 : 1;
    const double turn = shift ? 15.0 : 1.0;
    const int fade = shift ? kFadeKeyFineStep : kFadeKeyStep;
    switch (event->key()) {
        case Qt::Key_Left: OnKeyMove(m_stage, *this, -step, 0); break;
        case Qt::Key_Right: OnKeyMove(m_stage, *this, step, 0); break;
        case Qt::Key_Up: OnKeyMove(m_stage, *this, 0, -step); break;
        case Qt::Key_Down: OnKeyMove(m_stage, *this, 0, step); break;
        case Qt::Key_Plus:
        case Qt::Key_Equal: OnKeyZoom(m_stage, *this, kKeyZoomPixels); break;
        case Qt::Key_Minus:
        case Qt::Key_Underscore: OnKeyZoom(m_stage, *this, -kKeyZoomPixels); break;
        case Qt::Key_BracketLeft: OnKeyRotate(m_stage, *this, turn); break;
        case Qt::Key_BraceLeft: OnKeyRotate(m_stage, *this, 15.0); break;
        case Qt::Key_BracketRight: OnKeyRotate(m_stage, *this, -turn); break;
        case Qt::Key_BraceRight: OnKeyRotate(m_stage, *this, -15.0); break;
        case Qt::Key_PageUp: OnKeyFade(m_stage, *this, fade); break;
        case Qt::Key_PageDown: OnKeyFade(m_stage, *this, -fade); break;
        default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void CChildView::InvalidateView() { update(); }

void CChildView::UpdateView() { repaint(); }

void CChildView::SetCursorShape(CursorShape shape) {
    if (m_cursors.Select(shape, *this)) m_cursorChosen = true;
}

// A locked overlay has nothing to grab: whatever asked for the handles (a
// click, the context menu, a command), they are not shown.
void CChildView::StartHandlesTimer() {
    if (m_locked) {
        m_stage.m_bHandles = false;
        return;
    }
    m_handlesTimer.start();
}

void CChildView::PostFrameCommand(int id) {
    QMetaObject::invokeMethod(
        this, [this, id] { emit commandPosted(id); }, Qt::QueuedConnection);
}

void CChildView::PostFrameClose() {
    QMetaObject::invokeMethod(
        this, [this] { emit closePosted(); }, Qt::QueuedConnection);
}

int CChildView::TrackContextMenu(int x, int y) {
    QMenu menu(tr("表示されない"), this);
    QAction* last = nullptr;
    for (const ContextItem& item : kContextMenu) {
        if (!item.text) {
            last = menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(tr(item.text));
        action->setData(item.id);
        // The two toggles show their state.
        if (item.id == ID_CONTEXT_OVERLAY || item.id == ID_CONTEXT_TRACKING) {
            action->setCheckable(true);
            action->setChecked(item.id == ID_CONTEXT_OVERLAY ? m_stage.m_bOverlayVisible == 1
                                                             : m_stage.m_nTracking != TrackingOff);
        }
    }
    if (m_extendContextMenu) m_extendContextMenu(menu, last);
    const qreal dpr = devicePixelRatioF();
    const QAction* chosen = menu.exec(mapToGlobal(QPointF(x / dpr, y / dpr)).toPoint());
    // The frame's own items carry out their command themselves.
    return chosen && chosen->parent() == &menu ? chosen->data().toInt() : 0;
}
