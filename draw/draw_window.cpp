/*
 * Touch contacts are painted onto an offscreen image, canvas_, and paintEvent only copies that
 * image to the screen. Contacts reach contactEvent either from Qt touch events, when qtTouch_ is
 * set, or from decoded reports through reportDecoded. In both cases the recorder turns each
 * contact into a StrokeStep, and drawStep paints that step. Key releases and popup menu items both
 * end in runKey, which toggles modes and timers and sends numbered messages to other windows by
 * title through the sender_ callback. Incoming messages, including WM_TIMER ticks, arrive as
 * WindowMessage events and go through handleMessage. Each drawing method does nothing while
 * canvas_ is null, and resizeEvent reallocates canvas_ at the window's size.
 */
#include "draw_window.h"
#include "set_distance_dialog.h"
#include "snapshot.h"

#include "ui/file_chooser.h"
#include "ui/message_box.h"
#include "ui/popup_menu.h"
#include "ui/window_message.h"
#include "ui/window_timers.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QScreen>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QProcess>
#include <QKeyEvent>
#include <QActionGroup>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QTouchEvent>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace qvdraw {

namespace {

// Message ids shared with the other tool windows; drawRemoteMessages lists which of them this
// window accepts from outside, and the goodbye id is only ever sent.
constexpr quint32 kCountMessage = qvui::WM_USER + 1;
constexpr quint32 kGoodbyeMessage = qvui::WM_USER + 2;
constexpr quint32 kLiveTestMessage = qvui::WM_USER + 3;
constexpr quint32 kCommandMessage = qvui::WM_USER + 4;
constexpr quint32 kHeadByteMessage = qvui::WM_USER + 6;

// Radius of the filled disc drawn in touch mode; the erasing done in drawStep pads it by one pixel
// so the disc's one-pixel outline goes too.
constexpr int kTouchRadius = 30;
// Side of the pen-down square; half of it is the radius of the pen-up circle.
constexpr int kMarkSize = 16;

// Six background patterns over white: plain, then five light line patterns.
QBrush backgroundBrush(int index) {
    // runKey cycles background_ through 0 to 5, so from there styles[0] is never picked. For
    // example, index 3 gives grey vertical lines over the white that fullRepaint lays down first.
    static const Qt::BrushStyle styles[] = {Qt::SolidPattern, Qt::Dense6Pattern, Qt::HorPattern,
                                            Qt::VerPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
    if (index == 0) return QBrush(Qt::white);
    return QBrush(QColor(0xC8, 0xC8, 0xC8), styles[index % 6]);
}

// A twelve-point star around the point; `inner` sets how deep the points cut.
QPolygon twelvePoint(ScreenPoint at, double outer, double inner) {
    QPolygon poly;
    // Twenty-four vertices, one every 15 degrees (pi/12), alternating between the outer and inner
    // radius and starting with an outer point at angle 0; i = 1 is the inner point at 15 degrees.
    // Each coordinate is rounded to whole pixels.
    for (int i = 0; i < 24; ++i) {
        double r = (i % 2) ? inner : outer;
        double a = i * M_PI / 12.0;
        poly << QPoint(at.x + int(std::lround(r * std::cos(a))), at.y + int(std::lround(r * std::sin(a))));
    }
    return poly;
}

} // namespace

// Folders are tried in list order, and the first one holding an executable regular file of that
// name wins. The constructor puts the application folder ahead of the PATH entries. An empty
// string means that no folder had the file.
QString findLinearityProgram(const QStringList& folders) {
    for (const QString& folder : folders) {
        QFileInfo info(QDir(folder).filePath(kLinearityProgram));
        if (info.isFile() && info.isExecutable()) return info.absoluteFilePath();
    }
    return {};
}

std::span<const qvui::RemoteMessage> drawRemoteMessages() {
    using qvui::Carried;
    // WM_USER+4 is also the calibration point (x, y) the main window sends when
    // its device goes away; the window takes it as the command window's hand-over.
    static constexpr qvui::RemoteMessage table[] = {
        {qvui::WM_TIMER, Carried::Value, Carried::Unused},
        {kCountMessage, Carried::Value, Carried::Value},
        {kLiveTestMessage, Carried::Value, Carried::Value},
        {kCommandMessage, Carried::Value, Carried::Value},
        {kHeadByteMessage, Carried::Value, Carried::Value},
    };
    return table;
}

// Maps the menu ids 200 to 209 to the key that runKey handles. Any other id, and 206 (the version
// label), gives 0, which the menu's triggered handler skips. For example, 208 gives Key_I.
int menuItemKey(int item) {
    static const int keys[10] = {Qt::Key_Space, Qt::Key_T, Qt::Key_D, Qt::Key_Escape, Qt::Key_S,
                                 Qt::Key_L,     0,         Qt::Key_F, Qt::Key_I,      Qt::Key_Q};
    if (item < 200 || item > 209) return 0;
    return keys[item - 200];
}

QColor contactColour(int id) {
    // 0x00BBGGRR values as the colours were first chosen.
    static const quint32 bgr[kMaxContacts] = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000, 0xFF00FF,
                                              0xFFFF00, 0x0040C0, 0x00FFFF, 0xFF30A0, 0x0080FF};
    // The double modulo keeps negative ids in range: with k colours, id -1 gives (-1 % k + k) % k
    // = k - 1, the last colour.
    quint32 v = bgr[(id % kMaxContacts + kMaxContacts) % kMaxContacts];
    // The low byte is red, so 0x0000FF becomes (255, 0, 0), pure red.
    return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

QString touchSourceText(const QStringList& digitizerNodes) {
    if (digitizerNodes.isEmpty()) return QStringLiteral("touch input: Qt touch events (no digitizer node found)");
    // The plural s is added only for two or more nodes, for example "touch input: digitizer nodes
    // a, b".
    return QStringLiteral("touch input: digitizer node%1 %2")
        .arg(digitizerNodes.size() > 1 ? QStringLiteral("s") : QString(), digitizerNodes.join(QStringLiteral(", ")));
}

// 96 / 25.4 is about 3.78 pixels per millimetre, the scale the detector uses until setPixelsPerMm
// replaces it.
DrawWindow::DrawWindow(QWidget* parent) : QWidget(parent), outerDetect_(OuterDetectSettings{}, 96 / 25.4) {
    setWindowTitle(kDrawTitle);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    resize(800, 600);
    programFolders_ << QCoreApplication::applicationDirPath();
    // PATH is split on ':' and empty entries are dropped; these folders come after the application
    // folder when findLinearityProgram searches.
    programFolders_ << qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // The default starter launches the program detached with no arguments; starting it is the only
    // thing its boolean result reports.
    starter_ = [](const QString& path) { return QProcess::startDetached(path, {}); };
    timers_ = new qvui::WindowTimers(this);

    menu_ = new QMenu(this);
    // Keys go to the menu while it is up: an Esc held before does not end on this window.
    connect(menu_, &QMenu::aboutToShow, this, [this] { escapeDown_ = false; });
    // Indexed by item - 200; the null entry at 206 is replaced by the version label below.
    static const char* const texts[10] = {"Clear", "Touch", "Draw", "Exit", "Sample Rate",
                                          "Live Test", nullptr, "Full Screen", "Linearity Test", "Pen Up Marks"};
    // Touch (201) and Draw (202) are grouped so that only one is checked at a time, and Draw
    // starts checked.
    auto* modes = new QActionGroup(menu_);
    for (int item = 200; item <= 209; ++item) {
        QAction* a = menu_->addAction(item == 206 ? QStringLiteral("APP ver : 1.0.%1").arg(58)
                                                  : QString::fromLatin1(texts[item - 200]));
        a->setData(item);
        qvui::setMenuId(a, item);
        // Disabled so that the version line reads as a label and cannot be triggered.
        if (item == 206) a->setEnabled(false);
        if (item == 201 || item == 202) {
            a->setCheckable(true);
            a->setChecked(item == 202);
            modes->addAction(a);
        }
        // These two toggle their own check mark when triggered, and runKey then sets it again from
        // sampleRate_ or penUpMarks_, so the mark and the flag stay in step.
        if (item == 204 || item == 209) a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, item] {
            if (item == 204) {
                // The S key-up that may follow the menu's own key is not a second toggle.
                sGuard_ = true;
                // After 200 ms onTimer clears sGuard_, and S key releases act again.
                timers_->start(kSampleKeyGuardTimer, 200);
            }
            if (int key = menuItemKey(item)) runKey(key);
        });
    }
}

bool DrawWindow::repaintTimerOn() const { return timers_->isActive(kRepaintTimer); }

// Reached through handleMessage's WM_TIMER case, with the timer id carried in wParam.
void DrawWindow::onTimer(int id) {
    switch (id) {
    case kLiveTestTimer: drawLiveTestPanel(); break;
    case kSampleRateTimer: sampleRateTick(); break;
    case kHeadByteTimer: headByteTick(); break;
    case kRepaintTimer: fullRepaint(); break;
    // The one-shot timers act once, and only when started here.
    case kSampleKeyGuardTimer:
        if (timers_->stop(id)) sGuard_ = false;
        break;
    case kHandOverTimer:
        if (timers_->stop(id)) commandWindowHandOver();
        break;
    default: break;
    }
}

void DrawWindow::showMenu() { qvui::popupMenu(*menu_, lastMenuPos_); }

void DrawWindow::sampleRateTick() {
    // Samples are taken before the canvas check, so the per-contact counts restart each second
    // even when nothing can be drawn.
    const auto samples = recorder_.takeSamples();
    if (canvas_.isNull()) return;
    QPainter p(&canvas_);
    p.setPen(Qt::black);
    int row = 0;
    // Clears one 160-pixel-wide row per possible contact, starting 15 pixels above the first text
    // baseline at y 50.
    p.fillRect(QRect(20, 50 - 15, 160, 20 * kMaxContacts), Qt::white);
    for (int id = 0; id < kMaxContacts; ++id) {
        // Rows are packed so the list has no gaps: if only contacts 0 and 3 report, they land at y
        // 50 and y 70.
        if (!recorder_.track(id).active() && samples[id] == 0) continue;
        p.drawText(QPoint(20, 50 + 20 * row++), QStringLiteral("Point %1 : %2").arg(id).arg(samples[id]));
    }
    update();
}

void DrawWindow::headByteTick() {
    // Cycles 1, 2, ... 15, then back to 1 (15 % 15 + 1).
    headCycle_ = headCycle_ % 15 + 1;
    // Each 100 ms tick sends 128 and then 128 plus the cycle, so index 0 and one of the indices 1
    // to 15 are requested each time.
    send(kDebugTitle, kHeadByteMessage, 128, 0);
    send(kDebugTitle, kHeadByteMessage, quint64(128 + headCycle_), 0);
}

void DrawWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        lastMenuPos_ = event->globalPosition().toPoint();
        showMenu();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// Runs 100 ms after a kCommandMessage. It drops the always-on-top flag that key E set, brings the
// window forward and injects a middle click. An injection failure is kept in injectError_ and
// logged, and clearing commandWindow_ lets key E act again.
void DrawWindow::commandWindowHandOver() {
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    show();
    raise();
    activateWindow();
    std::string error;
    if (!injector_) error = "no input injection backend";
    else injector_->middleClick(&error);
    injectError_ = QString::fromStdString(error);
    if (!injectError_.isEmpty()) qWarning("QVDraw3: middle click not injected: %s", error.c_str());
    commandWindow_ = false;
}

void DrawWindow::drawLiveTestPanel() {
    if (canvas_.isNull()) return;
    QPainter p(&canvas_);
    const int w = width();
    p.setPen(Qt::black);
    if (noLiveTest_) {
        // Without live-test support only the apology is drawn, in a 350-pixel box against the
        // right edge.
        const QRect area(w - 350, 80, 350, 138);
        p.fillRect(area, Qt::white);
        p.drawText(area, Qt::TextWordWrap, QStringLiteral("Sorry!  We don't support \"live-test\" in this F/W."));
        update();
        return;
    }
    const QRect panel(w - 140, 80, 90, 120);
    p.fillRect(panel, Qt::white);
    // The panel shows the link state followed by the pass and fail counts that kLiveTestMessage
    // delivers.
    p.drawText(panel, 0, QStringLiteral("%1\n\nPASS : %2 \nFAIL : %3\n")
                             .arg(connected_ ? QStringLiteral("Connect") : QStringLiteral("Disconnect"))
                             .arg(pass_).arg(fail_));
    const QRect suspend(w - 90, 160, 90, 40);
    // "Suspend" is shown only while the live test is stopped; the line at y 198 shows the start
    // time that key L recorded.
    if (!liveRunning_) p.drawText(suspend, 0, QStringLiteral("Suspend"));
    const QRect start(w - 130, 198, 130, 20);
    p.fillRect(start, Qt::white);
    p.drawText(start, 0, liveStart_);
    update();
}

// Replaces the detector with a new one built from the current settings and the new scale.
void DrawWindow::setPixelsPerMm(double ppm) { outerDetect_ = OuterDetect(outerDetect_.settings(), ppm); }

void DrawWindow::send(const QString& title, quint32 message, quint64 wParam, qint64 lParam) {
    // With no sender_ set, every outgoing message is dropped.
    if (sender_) sender_(title, message, wParam, lParam);
}

void DrawWindow::resizeEvent(QResizeEvent*) {
    // The new image does not keep the old drawing; fullRepaint redraws only the background and
    // overlays.
    canvas_ = QImage(size(), QImage::Format_RGB32);
    fullRepaint();
}

// Contact strokes are not kept, so this repaint wipes them; Space and the Clear menu item rely on
// that.
void DrawWindow::fullRepaint() {
    if (canvas_.isNull()) return;
    QPainter p(&canvas_);
    p.fillRect(canvas_.rect(), Qt::white);
    // White goes down first so that the gaps in a line-pattern brush show white.
    p.fillRect(canvas_.rect(), backgroundBrush(background_));
    if (odMode_) drawOuterDetect(p);
    drawWatchdog(p);
    if (!touchSource_.isEmpty()) {
        // Above the count lines (from y 20) and the sample rates (from y 50).
        p.setPen(Qt::darkGray);
        p.drawText(QRect(10, 0, width() - 20, 18), Qt::AlignLeft | Qt::AlignVCenter, touchSource_);
    }
    update();
}

void DrawWindow::setTouchSource(const QString& text) {
    touchSource_ = text;
    fullRepaint();
}

void DrawWindow::drawOuterDetect(QPainter& p) {
    const double r = outerDetect_.ringPixels();
    int row = 0;
    for (int id = 0; id < kMaxContacts; ++id) {
        const ContactScore& c = outerDetect_.contact(id);
        if (!c.seen()) continue;
        p.setPen(QPen(contactColour(id), 1));
        p.setBrush(Qt::NoBrush);
        // Five concentric rings at one to five times the ring width, centred on the contact's
        // centre as the detector scores it.
        for (int i = 1; i <= 5; ++i) p.drawEllipse(QPointF(c.centreX, c.centreY), i * r, i * r);
        // The text list starts at y 250, below the sample-rate rows; it shows score / samples for
        // each contact the detector has seen.
        p.drawText(QPoint(20, 250 + 20 * row++),
                   QStringLiteral("Point %1 Noise Level : %2 / %3").arg(id).arg(c.score).arg(c.samples));
    }
}

void DrawWindow::drawWatchdog(QPainter& p) {
    const QRect area(width() - 160, height() - 60, 160, 20);
    // The area is always cleared, so the count disappears once key W resets it to zero.
    p.fillRect(area, Qt::white);
    if (recorder_.watchdogCount() > 0) {
        p.setPen(Qt::black);
        p.drawText(area, Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("WD Count = %1").arg(recorder_.watchdogCount()));
    }
}

void DrawWindow::drawMarker(QPainter& p, int id, ScreenPoint at) {
    p.setPen(QPen(contactColour(id), 1));
    p.setBrush(contactColour(id));
    // The shape comes from id % 5. Ids 0 and 5 get a sharp star (inner radius 3), ids 1 and 6 a
    // blunter one (inner radius 5), then an 8-pixel square, a radius-4 circle and a diamond. A
    // negative id falls to the diamond.
    switch (id % 5) {
    case 0: p.drawPolygon(twelvePoint(at, 6, 3)); break;
    case 1: p.drawPolygon(twelvePoint(at, 6, 5)); break;
    case 2: p.drawRect(at.x - 4, at.y - 4, 8, 8); break;
    case 3: p.drawEllipse(QPoint(at.x, at.y), 4, 4); break;
    default: p.drawPolygon(QPolygon({QPoint(at.x, at.y - 5), QPoint(at.x + 5, at.y), QPoint(at.x, at.y + 5), QPoint(at.x - 5, at.y)})); break;
    }
}

void DrawWindow::drawStep(const StrokeStep& step) {
    if (step.kind == StrokeStep::Ignored || canvas_.isNull()) return;
    QPainter p(&canvas_);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor colour = contactColour(step.id);
    switch (step.kind) {
    case StrokeStep::Down:
    case StrokeStep::Move:
        if (step.kind == StrokeStep::Down && penUpMarks_) {
            p.setPen(QPen(colour, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRect(step.to.x - kMarkSize / 2, step.to.y - kMarkSize / 2, kMarkSize, kMarkSize);
        }
        if (touchMode_) {
            if (step.kind == StrokeStep::Move) {
                // The box spans the old and new centres. Moving from (100, 100) to (110, 105), it
                // is padded by 31 pixels to x 69..141 and y 69..136, which erases the previous
                // disc before the new one is drawn.
                QRect moved = QRect(QPoint(step.from.x, step.from.y), QPoint(step.to.x, step.to.y)).normalized();
                p.fillRect(moved.adjusted(-kTouchRadius - 1, -kTouchRadius - 1, kTouchRadius + 1, kTouchRadius + 1),
                           Qt::white);
            }
            p.setPen(QPen(colour, 1));
            p.setBrush(colour);
            p.drawEllipse(QPoint(step.to.x, step.to.y), kTouchRadius, kTouchRadius);
        } else {
            // In draw mode a move joins the previous point to the new one, and every Down or Move
            // places the contact's marker at the new point.
            if (step.kind == StrokeStep::Move) {
                p.setPen(QPen(colour, 1));
                p.drawLine(step.from.x, step.from.y, step.to.x, step.to.y);
            }
            drawMarker(p, step.id, step.to);
        }
        break;
    case StrokeStep::Lift:
        // Lifting in touch mode covers the last disc with white, padded by one pixel to cover its
        // outline.
        if (touchMode_) {
            p.setPen(QPen(Qt::white, 1));
            p.setBrush(Qt::white);
            p.drawEllipse(QPoint(step.from.x, step.from.y), kTouchRadius + 1, kTouchRadius + 1);
        }
        if (penUpMarks_) {
            p.setPen(QPen(colour, 1));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPoint(step.from.x, step.from.y), kMarkSize / 2, kMarkSize / 2);
        }
        break;
    case StrokeStep::Ignored: break;
    }
    update();
}

void DrawWindow::contactEvent(int x, int y, int id, bool touching) {
    if (touching) {
        // The outer-detect scorer is fed only while a run is going, which key C or an accepted
        // distance change starts; the coordinates are window pixels.
        if (odRun_) outerDetect_.addPoint(id, x, y);
        drawStep(recorder_.touch(id, {x, y}));
    } else {
        drawStep(recorder_.lift(id));
    }
}

void DrawWindow::watchdogMark() {
    recorder_.watchdogMark();
    if (canvas_.isNull()) return;
    QPainter p(&canvas_);
    drawWatchdog(p);
    update();
}

void DrawWindow::reportDecoded(const Report& report, int32_t maximum, int orientation) {
    for (const Slot& s : report.contacts) {
        // A watchdog slot only bumps and redraws the watchdog count; it is never drawn as a
        // contact.
        if (s.watchdog) { watchdogMark(); continue; }
        ScreenPoint at = mapToScreen(s.x, s.y, maximum, orientation, width(), height());
        contactEvent(at.x, at.y, s.id, s.touching);
    }
    // With G on and H off, each report asks the debug window for head byte 128 once, in place of
    // the 100 ms timer that needs both flags.
    if (headG_ && !headH_) send(kDebugTitle, kHeadByteMessage, 128, 0);
}

void DrawWindow::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    // Only the exposed rectangle is copied from the canvas.
    p.drawImage(event->rect(), canvas_, event->rect());
}

bool DrawWindow::event(QEvent* e) {
    if (auto* m = qvui::WindowMessage::from(e)) {
        // handleMessage's return value becomes the message result: 1 when handled, 0 otherwise.
        m->setResult(handleMessage(m->message(), m->wParam(), m->lParam()));
        return true;
    }
    switch (e->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto* t = static_cast<QTouchEvent*>(e);
        // Touch events are accepted even when qtTouch_ is off; accepting TouchBegin keeps the
        // later events of the sequence coming to this widget.
        e->accept();
        if (!qtTouch_) return true;
        for (const QEventPoint& pt : t->points()) {
            const QPoint at = pt.position().toPoint();
            // A point counts as lifted when it is released or when the whole sequence is
            // cancelled; stationary points carry no change and are skipped.
            const bool lifted = pt.state() == QEventPoint::Released || e->type() == QEvent::TouchCancel;
            if (pt.state() == QEventPoint::Stationary) continue;
            contactEvent(at.x(), at.y(), pt.id(), !lifted);
        }
        e->accept();
        return true;
    }
    default: return QWidget::event(e);
    }
}

void DrawWindow::drawBanner(const QString& text, bool stop) {
    if (canvas_.isNull()) return;
    QPainter p(&canvas_);
    if (stop) {
        // The STOP banner is red with 72-point white text and spans the width minus 200 pixels on
        // each side. Other text goes in a white 740 x 105 box at the same corner, so each banner
        // overwrites the last.
        const QRect area(200, 20, width() - 400, 300);
        p.fillRect(area, QColor(0xFF, 0, 0));
        QFont f(QStringLiteral("Tahoma"), 72, QFont::Bold);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(area, Qt::AlignCenter, text);
    } else {
        const QRect area(200, 20, 740, 105);
        p.fillRect(area, Qt::white);
        QFont f(QStringLiteral("Tahoma"), 28);
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    update();
}

qint64 DrawWindow::handleMessage(quint32 message, quint64 wParam, qint64 lParam) {
    switch (message) {
    case qvui::WM_TIMER:
        onTimer(int(wParam));
        return 0;
    case kCountMessage:
        // wParam 0 counts one more line. The prefix comes from countMode_: bit 0x80 gives P and
        // bit 0x40 gives J, so with 0x40 set the third count reads "JCount = 3". A pending device
        // banner is cleared first.
        if (wParam == 0) {
            if (banner_) { drawBanner(QString(), false); banner_ = false; }
            ++countLines_;
            const char* fmt = (countMode_ & 0x80) ? "PCount = %1" : (countMode_ & 0x40) ? "JCount = %1" : "Count = %1";
            drawBanner(QString::fromLatin1(fmt).arg(countLines_), false);
        } else if (wParam == 1) {
            drawBanner(QStringLiteral("STOP"), true);
            // Resetting after STOP makes the next count show 1.
            countLines_ = 0;
        } else if (wParam == 2) {
            // lParam 1 means removal and any other value means arrival; banner_ makes the next
            // count clear it.
            drawBanner(lParam == 1 ? QStringLiteral("Device Remove") : QStringLiteral("Device Arrival"), false);
            banner_ = true;
        } else {
            return 0;
        }
        return 1;
    case kCommandMessage:
        // The hand-over waits 100 ms on a one-shot timer and then runs through onTimer.
        timers_->start(kHandOverTimer, 100);
        return 1;
    case kHeadByteMessage: {
        // The head byte is stored even when key H is off; only the drawing needs H.
        lastHead_ = lParam;
        if (!headH_) return 1;
        // Cells 35 pixels wide along the bottom; an index off the window draws nothing.
        const qint64 index = qint64(wParam) - 128;
        if (index < 0 || index * 35 >= width() || canvas_.isNull()) return 1;
        QPainter p(&canvas_);
        const int x = int(index) * 35, h = height();
        p.fillRect(QRect(x, h - 40, 35, 40), Qt::white);
        p.setPen(Qt::black);
        p.drawText(QRect(x, h - 40, 35, 20), Qt::AlignCenter, QString::asprintf("%02d", int(index)));
        p.drawText(QRect(x, h - 20, 35, 20), Qt::AlignCenter, QString::asprintf("0x%02X", unsigned(lParam & 0xFF)));
        update();
        return 1;
    }
    case kLiveTestMessage:
        // wParam chooses the field; 4 sets noLiveTest_, and nothing in this window clears it
        // again.
        if (wParam == 1) pass_ = int(lParam);
        else if (wParam == 2) fail_ = int(lParam);
        else if (wParam == 3) connected_ = lParam != 0;
        else if (wParam == 4) noLiveTest_ = true;
        else return 0;
        return 1;
    default: return 0;
    }
}

// Does nothing unless a run is going. It appends the scores and the elapsed time since odStart_ to
// odLogPath_ and shows any write error. Keys C and O and sayGoodbye call it.
void DrawWindow::stopOuterDetectRun() {
    if (!odRun_) return;
    odRun_ = false;
    std::string error;
    if (!outerDetect_.appendLog(odLogPath_.toStdString(), odStart_.elapsed(), &error))
        qvui::showMessageBox(this, QString::fromStdString(error), kDrawTitle, qvui::MessageIcon::Error);
}

// Key releases and menu items both come here, so a menu item does exactly what its key does.
void DrawWindow::runKey(int key) {
    switch (key) {
    case Qt::Key_Escape: close(); break;
    case Qt::Key_Space: fullRepaint(); break;
    case Qt::Key_B:
        background_ = (background_ + 1) % 6;
        fullRepaint();
        break;
    case Qt::Key_C:
        // C works only in outer-detect mode: it ends a running scoring run and logs it, or else
        // starts a fresh one with cleared scores and a restarted clock.
        if (!odMode_) break;
        if (odRun_) {
            stopOuterDetectRun();
        } else {
            outerDetect_.reset();
            odStart_.start();
            odRun_ = true;
        }
        fullRepaint();
        break;
    case Qt::Key_D:
    case Qt::Key_T:
        touchMode_ = key == Qt::Key_T;
        // Keeps the Touch/Draw radio items matching the mode when the change came from the
        // keyboard.
        qvui::findMenuAction(*menu_, touchMode_ ? 201 : 202)->setChecked(true);
        break;
    case Qt::Key_J:
        // J and P exclude each other: each is refused while the other's bit is set. The debug
        // window is told 64 or 128 to match, so from countMode_ 0, pressing J gives 0x40 and P is
        // ignored until J is pressed again.
        if (countMode_ & 0x80) break;
        countMode_ ^= 0x40;
        send(kDebugTitle, kCountMessage, 64, 0);
        break;
    case Qt::Key_P:
        if (countMode_ & 0x40) break;
        countMode_ ^= 0x80;
        send(kDebugTitle, kCountMessage, 128, 0);
        break;
    case Qt::Key_E:
        if (commandWindow_) break; // the command window is already up: the configuration program raises it
        // Acts only when the debug window exists. This window is put on top and the debug window
        // is asked to open its command window; the hand-over comes back as kCommandMessage.
        if (finder_ && finder_(kDebugTitle)) {
            setWindowFlag(Qt::WindowStaysOnTopHint, true);
            show();
            send(kDebugTitle, kCommandMessage, 0, 0);
            commandWindow_ = true;
        }
        break;
    case Qt::Key_I: {
        // If the linearity window is already open, nothing is launched; otherwise the program is
        // searched for and started, with a message box when it is missing or fails to start.
        if (finder_ && finder_(kLinearityTitle)) break;
        const QString path = findLinearityProgram(programFolders_);
        if (path.isEmpty()) {
            qvui::showMessageBox(this,
                                 QStringLiteral("The linearity test program \"%1\" was not found in %2.")
                                     .arg(kLinearityProgram, programFolders_.join(QStringLiteral(", "))),
                                 kDrawTitle, qvui::MessageIcon::Warning);
        } else if (!starter_ || !starter_(path)) {
            qvui::showMessageBox(this, QStringLiteral("The linearity test program \"%1\" could not be started.").arg(path),
                                 kDrawTitle, qvui::MessageIcon::Error);
        }
        break;
    }
    case Qt::Key_L:
        if (noLiveTest_) { drawLiveTestPanel(); break; }
        liveRunning_ = !liveRunning_;
        if (liveRunning_) {
            // The live test is redrawn every second. The three windows get lParam 0 on start and 1
            // on stop, and sayGoodbye sends them 2.
            liveStart_ = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-M-d HH:mm:ss"));
            timers_->start(kLiveTestTimer, 1000);
        } else {
            timers_->stop(kLiveTestTimer);
        }
        for (const QString& t : {kDiagTitle, kScanTitle, kScan2Title}) send(t, kLiveTestMessage, 0, liveRunning_ ? 0 : 1);
        drawLiveTestPanel();
        break;
    case Qt::Key_F12: {
        const QString path = qvui::chooseSaveFile(this, QStringLiteral("Save snapshot"), QString(),
                                                  QStringLiteral("PNG image (*.png)"));
        if (path.isEmpty()) break;
        QString target = path;
        // A name with no suffix gets ".png"; a name that already has a suffix is kept as given.
        if (QFileInfo(target).suffix().isEmpty()) target += QStringLiteral(".png");
        QString error;
        if (!saveSnapshot(target, &error))
            qvui::showMessageBox(this, error, QStringLiteral("Save snapshot"), qvui::MessageIcon::Error);
        break;
    }
    // K sends the same command id as key E with lParam 1, and does not change commandWindow_ or
    // the window flags.
    case Qt::Key_K: send(kDebugTitle, kCommandMessage, 0, 1); break;
    case Qt::Key_O:
        // Leaving outer-detect mode ends and logs any run. Entering clears the scores but does not
        // start a run; key C does that.
        if (odMode_) {
            stopOuterDetectRun();
            odMode_ = false;
        } else {
            odMode_ = true;
            outerDetect_.reset();
        }
        fullRepaint();
        break;
    case Qt::Key_Q:
        penUpMarks_ = !penUpMarks_;
        qvui::findMenuAction(*menu_, 209)->setChecked(penUpMarks_);
        break;
    case Qt::Key_S:
        sampleRate_ = !sampleRate_;
        if (sampleRate_) timers_->start(kSampleRateTimer, 1000);
        else { timers_->stop(kSampleRateTimer); fullRepaint(); }
        qvui::findMenuAction(*menu_, 204)->setChecked(sampleRate_);
        break;
    case Qt::Key_A:
        // stop returns false when the timer was not running, so A toggles a full repaint every 10
        // seconds.
        if (!timers_->stop(kRepaintTimer)) timers_->start(kRepaintTimer, 10000);
        break;
    case Qt::Key_G:
    case Qt::Key_H:
        (key == Qt::Key_G ? headG_ : headH_) = !(key == Qt::Key_G ? headG_ : headH_);
        // The 100 ms head-byte poll runs only while both G and H are on; G alone polls once per
        // report, and H alone only draws the replies.
        if (headG_ && headH_) timers_->start(kHeadByteTimer, 100);
        else timers_->stop(kHeadByteTimer);
        break;
    case Qt::Key_F:
        fullScreen_ = !fullScreen_;
        if (fullScreen_) {
            // The normal geometry is saved before going full screen and restored on the way back.
            savedGeometry_ = geometry();
            showFullScreen();
        } else {
            showNormal();
            setGeometry(savedGeometry_);
        }
        break;
    case Qt::Key_U: {
        // Only one distance dialog is opened at a time.
        if (distanceDialog_) break;
        distanceDialog_ = new SetDistanceDialog(outerDetect_.settings(), this);
        distanceDialog_->setAttribute(Qt::WA_DeleteOnClose);
        distanceDialog_->adjustSize();
        // At the cursor, kept on the screen.
        QPoint at = QCursor::pos();
        if (QScreen* sc = screen()) {
            const QRect avail = sc->availableGeometry();
            // Clamps the dialog so it stays on the screen. With an available width of 0..1919 and
            // a 300-pixel dialog, cursor x 1800 becomes 1619. The max keeps the upper bound at or
            // above the lower one when the dialog is wider than the screen.
            at.setX(std::clamp(at.x(), avail.left(), std::max(avail.left(), avail.right() - distanceDialog_->width())));
            at.setY(std::clamp(at.y(), avail.top(), std::max(avail.top(), avail.bottom() - distanceDialog_->height())));
        }
        distanceDialog_->move(at);
        connect(distanceDialog_, &QDialog::accepted, this, [this] {
            const int before = outerDetect_.settings().distanceMm;
            // The new settings always apply; the run restarts only in outer-detect mode and only
            // when the distance actually changed.
            outerDetect_.setSettings(distanceDialog_->settings());
            if (odMode_ && outerDetect_.settings().distanceMm != before) {
                // A new ring width makes the old scores meaningless: the run starts over.
                outerDetect_.reset();
                odStart_.start();
                odRun_ = true;
            }
            fullRepaint();
        });
        // The Esc that closed the dialog must not reach this window as an exit.
        connect(distanceDialog_, &QDialog::rejected, this, [this] { swallowKeyUp_ = true; });
        distanceDialog_->open();
        break;
    }
    case Qt::Key_M: showMenu(); break;
    case Qt::Key_W:
        recorder_.resetWatchdogCount();
        fullRepaint();
        break;
    default: break;
    }
}

void DrawWindow::keyPressEvent(QKeyEvent* event) {
    // Only a fresh Esc press arms escapeDown_, so an Esc release acts only after its press reached
    // this window.
    if (event->key() == Qt::Key_Escape && !event->isAutoRepeat()) escapeDown_ = true;
    QWidget::keyPressEvent(event);
}

void DrawWindow::keyReleaseEvent(QKeyEvent* event) {
    // Keys act on release; auto-repeated releases are ignored.
    if (event->isAutoRepeat()) return;
    if (event->key() == Qt::Key_Escape) {
        if (!escapeDown_) return;
        escapeDown_ = false;
    }
    // While the 200 ms guard after the Sample Rate menu item runs, the S release is ignored so
    // that it does not toggle again.
    if (event->key() == Qt::Key_S && sGuard_) return;
    // Set when the distance dialog is rejected, so the next key release of any key is dropped
    // once.
    if (swallowKeyUp_) {
        swallowKeyUp_ = false;
        return;
    }
    runKey(event->key());
}

bool DrawWindow::saveSnapshot(const QString& path, QString* error) const {
    // writePngSnapshot returns an empty string on success; for a null canvas its reason is passed
    // on as is, without the path wrapper.
    const QString why = writePngSnapshot(canvas_, path);
    if (why.isEmpty()) return true;
    if (error) *error = canvas_.isNull() ? why : QStringLiteral("cannot write the PNG image \"%1\": %2").arg(path, why);
    return false;
}

void DrawWindow::sayGoodbye() {
    // Sent only once, even if several closes arrive. It ends and logs any scoring run, tells the
    // debug window goodbye and sends lParam 2 to the three live-test windows.
    if (goodbyeSent_) return;
    goodbyeSent_ = true;
    stopOuterDetectRun();
    send(kDebugTitle, kGoodbyeMessage, 0, 0);
    for (const QString& t : {kDiagTitle, kScanTitle, kScan2Title}) send(t, kLiveTestMessage, 0, 2);
}

void DrawWindow::closeEvent(QCloseEvent* event) {
    // Every close, including Esc through runKey, says goodbye before the widget closes.
    sayGoodbye();
    QWidget::closeEvent(event);
}

} // namespace qvdraw
