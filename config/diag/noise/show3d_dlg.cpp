/*
 * Shows the controller's mutual values as a full-screen 3D surface drawn with fixed-function
 * OpenGL, coloured by how far each node has moved from a base frame. Start turns on diagnostic
 * mode, saves the frequency mode in force, selects mode 0, reads a base frame and starts a frame
 * timer. Each tick reads the current frame, rebuilds the mesh through BuildSurface and repaints.
 * Keys select a mode, take the current frame as the base, switch between heights and a flat map,
 * and turn or move the camera. Close sends the saved mode back and leaves diagnostic mode, while
 * DeviceGone freezes the last picture under a stopped message until Esc or the close box calls
 * Close. paintGL draws with GL first, records where each label projects, and draws the labels with
 * QPainter afterwards.
 */
#include "diag/noise/show3d_dlg.h"

#include "core/controller_api.h"
#include "ui/window_message.h"
#include "ui/window_timers.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QOpenGLContext>
#include <QPainter>
#include <QScreen>
#include <QSurfaceFormat>

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>

namespace vcx {
namespace {

// initializeGL, resizeGL and paintGL all load this same perspective. Anything the camera
// translation and rotations bring nearer than 1 or farther than 10 units from the eye is clipped,
// and the keypad distance keys have no limit.
constexpr double kFieldOfView = 45.0, kAspect = 1.0, kNear = 1.0, kFar = 10.0;

// selectMode passes the zero-based mode, so key 1 puts "FH Mode 0" in the title.
QString caption(int mode) { return QString::asprintf("Diagnostic Tessaly [ FH Mode %d ]", mode); }

// The matrices and viewport in force, to place texts where GL drew their points.
struct Projection {
    GLdouble model[16], projection[16];
    GLint viewport[4];
    // Reads whatever matrices are current, so it must follow the transforms the labels should use:
    // paintGL calls it once before the rotations for the legend and again after them for the
    // surface.
    void capture() {
        glGetDoublev(GL_MODELVIEW_MATRIX, model);
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glGetIntegerv(GL_VIEWPORT, viewport);
    }
    // Widget coordinates (logical pixels) of a model point.
    QPointF project(float x, float y, float z, qreal ratio) const {
        GLdouble wx = 0, wy = 0, wz = 0;
        gluProject(x, y, z, model, projection, viewport, &wx, &wy, &wz);
        // gluProject returns device pixels with y counted up from the bottom; dividing by the
        // pixel ratio and flipping against the viewport height gives Qt's top-down logical pixels.
        // For example, ratio 2, viewport height 2160 and wy 2000 give y = (2160 - 2000) / 2 = 80.
        return {wx / ratio, (viewport[3] - wy) / ratio};
    }
};

// A label collected during the GL pass and drawn later with QPainter, after the depth test is off,
// so the surface cannot hide it.
struct PlacedText {
    QPointF at;
    QString text;
    Rgb colour;
};

void colour(Rgb c) { glColor3f(c.r, c.g, c.b); }
// Colour is set for each vertex, so with GL's default smooth shading a line blends between the
// bands of neighbouring nodes.
void vertex(const Vertex& v) {
    colour(BandColour(v.band));
    glVertex3f(v.x, v.y, v.z);
}

}  // namespace

// A 2.1 compatibility profile with a depth buffer is requested because drawing uses glBegin/glEnd
// and the matrix stack. The format must be set before the widget is first shown to take effect.
// Qt::Window makes the view top-level, and StrongFocus lets it receive the key releases.
CVCXShowDlg::CVCXShowDlg(Controller& c, DiagState& s, bool& started, QWidget* parent)
    : QOpenGLWidget(parent, Qt::Window), c_(c), s_(s), started_(started) {
    setProperty("templateId", kTemplate);
    setWindowTitle(QStringLiteral("Diagnostic Tessaly"));
    setFocusPolicy(Qt::StrongFocus);
    QSurfaceFormat f = format();
    f.setRenderableType(QSurfaceFormat::OpenGL);
    f.setProfile(QSurfaceFormat::CompatibilityProfile);
    f.setVersion(2, 1);
    f.setDepthBufferSize(24);
    setFormat(f);
    timers_ = new qvui::WindowTimers(this);
}

CVCXShowDlg::~CVCXShowDlg() = default;

QObject* CVCXShowDlg::mainWindow() const {
    // An explicitly set main_ wins. Otherwise the parent's top-level window is used, and with no
    // parent the page-state messages in Close and DeviceGone are skipped.
    if (main_) return main_.data();
    return parentWidget() ? parentWidget()->window() : nullptr;
}

void CVCXShowDlg::Start() {
    // started_ refers to a flag owned by the caller, and resizeGL does nothing until it is set.
    started_ = true;
    removed_ = false;
    camera_ = Camera{};
    setGeometry(screen() ? screen()->geometry() : geometry());
    showFullScreen();

    // Both frames hold rows x columns zeros before any read. readMutual copies exactly that many
    // values, so a failed read leaves the zeros in place.
    rows_ = c_.records.diagInfo.rows;
    columns_ = c_.records.diagInfo.columns;
    const size_t n = size_t(rows_) * size_t(columns_);
    CurFrame_.assign(n, 0);
    BaseFrame3D_.assign(n, 0);
    // T_ is the threshold behind both the colour bands and the height scale in BuildSurface, and
    // behind the legend's labels.
    T_ = c_.records.finger.info[0];
    nShowMode_ = 0;
    // Bounds selectMode. It is 0 when the feature flags lack the bit FrequencyModeCount tests
    // first, and then every number key is ignored.
    nModeCount_ = FrequencyModeCount(c_.dev.featureFlags, s_.g_nFreqModeCount);

    // The mode is read before the select below changes it, and Close sends it back unless it
    // equals kModeUnread.
    s_.g_nFHMode = uint32_t(SendCmdReadF5(c_, 0x0F));
    uint8_t select[5] = {0xF5, 0x00, 0xF0, 0x00, 0x00};
    // Firmware with the hopping flag gets 0xFF instead of 0xF0 in the third byte; Close builds its
    // restore packet with the same pattern.
    if (c_.dev.featureFlags[0] & 0x02) select[2] = 0xFF;  // frequency hopping
    SendCmdPacket(c_, select);
    setWindowTitle(caption(0));

    // Diagnostic mode is on before the base frame is read. Only Close turns it off again, not
    // DeviceGone.
    if (c_.api.EnterDiagnosticMode) c_.api.EnterDiagnosticMode(c_.dev.device, 1);
    // The base comes from GetNewDiagData, while every tick reads GetNewRawCount. If this read
    // fails, the base stays all zeros.
    readMutual(true, BaseFrame3D_);
    rebuildSurface();
    // running_ gates both the frame ticks and the keys. The auto-exit timer starts only with
    // UseTabletPC set, and when it fires event() calls Close.
    running_ = true;
    timers_->start(kTimerFrame, kFrameMs);
    if (s_.UseTabletPC != 0) timers_->start(kTimerAutoExit, kAutoExitMs);
    // The keys go to the view: it takes the input focus from the main window.
    raise();
    activateWindow();
    setFocus();
}

void CVCXShowDlg::Close() {
    // The timers stop before anything else, so no tick lands between the shutdown commands. After
    // a removal the view only hides; when it is not running nothing more happens, so a repeated
    // Close sends nothing twice.
    timers_->stop(kTimerFrame);
    timers_->stop(kTimerAutoExit);
    if (removed_) {
        // Stopped by the removal: nothing to give back to a controller.
        removed_ = false;
        hide();
        return;
    }
    if (!running_) return;
    running_ = false;
    // A mode that could not be read at the start is not "restored": the
    // controller keeps the mode 0 the start selected.
    if (s_.g_nFHMode != kModeUnread) {
        const uint8_t v = uint8_t(s_.g_nFHMode & 0xFF);
        // The third byte is the saved low byte minus 0x10; for example, a saved 0x12 gives 0x02.
        // With the hopping flag, 0xFF goes there and the value itself goes in the fifth byte. The
        // uint8_t subtraction wraps for values under 0x10.
        uint8_t restore[5] = {0xF5, 0x00, uint8_t(v - 0x10), 0x00, 0x00};
        if (c_.dev.featureFlags[0] & 0x02) {
            restore[2] = 0xFF;
            restore[4] = v;
        }
        SendCmdPacket(c_, restore);
    }
    if (c_.api.EnterDiagnosticMode) c_.api.EnterDiagnosticMode(c_.dev.device, 0);
    // These are the same WM_PAGE_STATE arguments that DeviceGone and CQVFactoryBaseDlg send when a
    // page becomes idle.
    if (QObject* w = mainWindow()) qvui::sendMessage(w, qvui::WM_PAGE_STATE, 0, 105);
    CurFrame_.clear();
    BaseFrame3D_.clear();
    // An empty surface fails paintGL's size check, so a later repaint draws no mesh.
    surface_ = Surface{};
    hide();
}

void CVCXShowDlg::DeviceGone() {
    // Frames and surface are kept, so paintGL still shows the last picture under the stopped text,
    // and no command goes to the device. removed_ lets Esc reach Close while running_ is false,
    // and makes that Close only hide.
    if (!running_) return;
    timers_->stop(kTimerFrame);
    timers_->stop(kTimerAutoExit);
    running_ = false;
    removed_ = true;
    setWindowTitle(QString::fromLatin1(kStoppedCaption));
    if (QObject* w = mainWindow()) qvui::sendMessage(w, qvui::WM_PAGE_STATE, 0, 105);
    update();
}

bool CVCXShowDlg::readMutual(bool diagData, Frame& into) {
    // Reads through the controller's shared newRawArray record and returns false, leaving into
    // untouched, if the API entry is missing, the call does not return 1, or the frame has too few
    // mutual values. No caller checks the result, so a failed read simply shows the previous frame
    // again.
    NewRawArray& frame = c_.records.newRawArray;
    NewDiagRequest& request = c_.records.newDiagRequest;
    // The request record is shared in c_.records, so every field the call reads is reset before
    // each read.
    request.cbSize = sizeof request;
    request.scanArgument = request.loadArgument = request.dataKind = 0;
    request.reserved = 0;
    const auto read = diagData ? c_.api.GetNewDiagData : c_.api.GetNewRawCount;
    if (!read || read(c_.dev.device, &frame, &request) != 1) return false;
    // The last frame stays when the read left fewer values than the grid has.
    if (!frame.mutual || frame.mutualCount < 0 || size_t(frame.mutualCount) < into.size()) return false;
    std::copy(frame.mutual, frame.mutual + into.size(), into.begin());
    return true;
}

void CVCXShowDlg::rebuildSurface() {
    // Rebuilds the whole mesh from the current and base frames. It runs after every frame and
    // every handled key, because the base key and the display-mode key both change heights and
    // bands.
    BuildSurface(CurFrame_.data(), BaseFrame3D_.data(), rows_, columns_, s_.g_PanelFlags, T_, nShowMode_, surface_);
}

void CVCXShowDlg::onFrameTimer() {
    // The timer stays stopped during the read and repaint and is restarted after them, so the next
    // period counts from the end of this work. With running_ false it is not restarted.
    timers_->stop(kTimerFrame);
    if (!running_) return;
    readMutual(false, CurFrame_);
    rebuildSurface();
    update();
    timers_->start(kTimerFrame, kFrameMs);
}

void CVCXShowDlg::selectMode(int mode) {
    // mode is zero-based. With a count of 4, keys 1 to 4 send modes 0 to 3 while keys 5 and 6 do
    // nothing; with a count of 0, no key sends anything.
    if (mode >= nModeCount_) return;
    SendCmdF5(c_, uint8_t(mode));
    setWindowTitle(caption(mode));
}

void CVCXShowDlg::keyReleaseEvent(QKeyEvent* e) {
    // Keys act on release, and auto-repeat releases are ignored, so a held arrow turns the view
    // only once. After a removal only Esc is handled; other keys fall through because running_ is
    // false.
    if (removed_ && !e->isAutoRepeat() && e->key() == Qt::Key_Escape) {
        Close();
        e->accept();
        return;
    }
    if (e->isAutoRepeat() || !running_) {
        QOpenGLWidget::keyReleaseEvent(e);
        return;
    }
    // Digits only count without the keypad modifier, and + and - only count with it, so keypad
    // digits never pick a mode and the main-row minus never moves the camera.
    const bool keypad = e->modifiers() & Qt::KeypadModifier;
    const int key = e->key();
    if (key == Qt::Key_Escape) {
        Close();
    } else if (key >= Qt::Key_1 && key <= Qt::Key_6 && !keypad) {
        selectMode(key - Qt::Key_1);
    } else if (key == Qt::Key_B) {
        // With current equal to base, every difference is 0, so the next surface is flat and grey
        // until the panel changes.
        BaseFrame3D_ = CurFrame_;
    } else if (key == Qt::Key_C) {
        // Mode 1 is the flat map: BuildSurface sets every z to 0 and adds no value labels.
        nShowMode_ = nShowMode_ == 0 ? 1 : 0;
    } else if (key == Qt::Key_O) {
        camera_ = Camera{};
    } else if (key == Qt::Key_Up) {
        // Each release turns the model 5 degrees about X (up/down) or Z (left/right); no key
        // changes rotateY.
        camera_.rotateX -= 5;
    } else if (key == Qt::Key_Down) {
        camera_.rotateX += 5;
    } else if (key == Qt::Key_Left) {
        camera_.rotateZ -= 5;
    } else if (key == Qt::Key_Right) {
        camera_.rotateZ += 5;
    } else if (key == Qt::Key_Minus && keypad) {
        // Minus moves the camera 0.5 farther away and plus 0.5 nearer; neither distance is
        // clamped.
        camera_.distance += 0.5f;
    } else if (key == Qt::Key_Plus && keypad) {
        camera_.distance -= 0.5f;
    } else {
        QOpenGLWidget::keyReleaseEvent(e);
        return;
    }
    // Esc has just run Close, which cleared the frames and the surface; checking running_ keeps
    // the surface empty instead of rebuilding it from emptied vectors.
    if (running_) {
        rebuildSurface();
        update();
    }
    e->accept();
}

void CVCXShowDlg::closeEvent(QCloseEvent* e) {
    // The window's close box ends the view the way Esc does.
    Close();
    e->accept();
}

bool CVCXShowDlg::event(QEvent* e) {
    // WindowTimers ticks arrive as WM_TIMER window messages carrying the timer id in wParam. Every
    // WM_TIMER is consumed, even one with an unknown id.
    if (auto* m = qvui::WindowMessage::from(e)) {
        if (m->message() == qvui::WM_TIMER) {
            if (m->wParam() == kTimerFrame) onFrameTimer();
            else if (m->wParam() == kTimerAutoExit) Close();
            return true;
        }
    }
    return QOpenGLWidget::event(e);
}

// ---- drawing ---------------------------------------------------------------------------------

void CVCXShowDlg::initializeGL() {
    // The projection set here is only a start: resizeGL and paintGL load it again.
    glReady_ = context() && context()->isValid();
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(kFieldOfView, kAspect, kNear, kFar);
    glMatrixMode(GL_MODELVIEW);
}

void CVCXShowDlg::resizeGL(int w, int h) {
    // Resizes before Start and zero heights are ignored. The viewport is given in device pixels,
    // and paintGL sets it again on every frame anyway.
    if (!started_ || h <= 0) return;
    const qreal ratio = devicePixelRatioF();
    glViewport(0, 0, GLsizei(w * ratio), GLsizei(h * ratio));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(kFieldOfView, kAspect, kNear, kFar);
    glMatrixMode(GL_MODELVIEW);
}

void CVCXShowDlg::paintGL() {
    const qreal ratio = devicePixelRatioF();
    std::vector<PlacedText> texts;
    // GL drawing runs between beginNativePainting and endNativePainting; the collected texts are
    // painted afterwards, on top of the finished image.
    QPainter painter(this);
    painter.beginNativePainting();

    // Viewport, projection and the enable flags are reset on every paint, so each frame starts
    // from a known state whatever the painter left behind.
    glViewport(0, 0, GLsizei(width() * ratio), GLsizei(height() * ratio));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(kFieldOfView, kAspect, kNear, kFar);
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPointSize(5);
    // The 15-pixel width is for the legend strip only; it drops to 1 before the panel is drawn.
    glLineWidth(15);
    glLoadIdentity();
    // Translating before the legend and before the rotations keeps the legend fixed on screen
    // while the panel turns.
    glTranslatef(0, 0, -camera_.distance);

    // The legend, beside the panel and not turned with it.
    const auto legend = Legend(T_);
    glBegin(GL_LINE_STRIP);
    for (const LegendPoint& p : legend) {
        colour(BandColour(p.band));
        glVertex3f(kLegendX, p.y, 0);
    }
    glEnd();
    Projection at;
    // These matrices are the ones the legend was drawn with, so its labels land beside their
    // points, 0.15 units to the right.
    at.capture();
    for (const LegendPoint& p : legend)
        texts.push_back({at.project(kLegendX + 0.15f, p.y, 0, ratio), QString::fromStdString(p.text), {1, 1, 1}});

    // Fixed-function matrices apply the last call first to each vertex, so the model is turned
    // about Z, then Y, then X.
    glRotatef(camera_.rotateX, 1, 0, 0);
    glRotatef(camera_.rotateY, 0, 1, 0);
    glRotatef(camera_.rotateZ, 0, 0, 1);
    glLineWidth(1);

    // A small yellow cross near the corner (-1.1, 1.1), the white square and
    // the magenta point at the panel's origin corner.
    colour({1, 1, 0});
    glBegin(GL_LINES);
    glVertex3f(-1.15f, 1.1f, 0);
    glVertex3f(-1.05f, 1.1f, 0);
    glVertex3f(-1.1f, 1.05f, 0);
    glVertex3f(-1.1f, 1.15f, 0);
    glEnd();
    colour({1, 1, 1});
    glBegin(GL_LINE_LOOP);
    glVertex3f(-1, -1, 0);
    glVertex3f(1, -1, 0);
    glVertex3f(1, 1, 0);
    glVertex3f(-1, 1, 0);
    glEnd();
    const uint16_t flags = s_.g_PanelFlags;
    colour({1, 0, 1});
    glBegin(GL_POINTS);
    // Without flags the point is at (1, -1); kPanelMirror1 moves it to x = -1 and kPanelMirror0 to
    // y = 1. This matches LineX and NodeY, so it marks the corner (xStart, yStart) where line and
    // node indexes begin.
    glVertex3f((flags & kPanelMirror1) ? -1.0f : 1.0f, (flags & kPanelMirror0) ? 1.0f : -1.0f, 0);
    glEnd();

    // The surface: each line from one edge of the square through its nodes to
    // the other, then the strips across the lines; every fifth line (5, 10, ...)
    // gets a white point at its start.
    const int n = surface_.lines, m = surface_.nodes;
    // Vertices are stored line by line, m nodes to a line, as BuildSurface writes them.
    const auto node = [&](int i, int j) -> const Vertex& {
        return surface_.vertices[size_t(i) * size_t(m) + size_t(j)];
    };
    // The mesh is drawn only when the vertex count matches lines x nodes, which also skips it
    // before the first build and after Close.
    if (n > 0 && m > 0 && surface_.vertices.size() == size_t(n) * size_t(m)) {
        // Index -1 and index m give the square's edges. For example, m = 3 without mirroring puts
        // the edges at -1 and 1 and the nodes at -0.5, 0 and 0.5.
        const float yStart = NodeY(-1, m, flags), yEnd = NodeY(m, m, flags);
        const float xStart = LineX(-1, n, flags), xEnd = LineX(n, n, flags);
        for (int i = 0; i < n; ++i) {
            glBegin(GL_LINE_STRIP);
            colour(BandColour(node(i, 0).band));
            // Each line starts at the edge at z 0 in its first node's colour, so it runs flat from
            // the frame into the surface.
            glVertex3f(node(i, 0).x, yStart, 0);
            for (int j = 0; j < m; ++j) vertex(node(i, j));
            glVertex3f(node(i, m - 1).x, yEnd, 0);
            glEnd();
        }
        for (int j = 0; j < m; ++j) {
            glBegin(GL_LINE_STRIP);
            colour(BandColour(node(0, j).band));
            glVertex3f(xStart, node(0, j).y, 0);
            for (int i = 0; i < n; ++i) vertex(node(i, j));
            glVertex3f(xEnd, node(n - 1, j).y, 0);
            glEnd();
        }
        colour({1, 1, 1});
        glBegin(GL_POINTS);
        for (int i = 4; i < n; i += 5) glVertex3f(node(i, 0).x, yStart, 0);
        for (int j = 4; j < m; j += 5) glVertex3f(xStart, node(0, j).y, 0);
        glEnd();

        // Captured again after the rotations, so the value labels follow the turned panel.
        at.capture();
        for (const Label3D& v : surface_.values)
            texts.push_back({at.project(v.x, v.y, v.z, ratio), QString::fromStdString(v.text), v.colour});
        // The line numbers outside the square's edges, counted from 1 as the
        // scan view counts them: the first line and the marked ones.
        const float yOut = yStart + (yStart - yEnd) * 0.04f, xOut = xStart + (xStart - xEnd) * 0.04f;
        // Indexes 0, 4, 9, ... are labelled 1, 5, 10, ...
        const auto numbered = [](int k) { return k == 0 || (k + 1) % 5 == 0; };
        for (int i = 0; i < n; ++i)
            if (numbered(i))
                texts.push_back({at.project(node(i, 0).x, yOut, 0, ratio), QString::number(i + 1), {1, 1, 1}});
        for (int j = 0; j < m; ++j)
            if (numbered(j))
                texts.push_back({at.project(xOut, node(0, j).y, 0, ratio), QString::number(j + 1), {1, 1, 1}});
    }
    glFlush();
    // The painter keeps the depth test as it finds it: its first texts would
    // be tested against the surface's depths and lost.
    glDisable(GL_DEPTH_TEST);
    painter.endNativePainting();

    QFont font(QStringLiteral("Tahoma"));
    // The font is one fiftieth of the widget height, at least 12 px; a height of 1080 gives 21 px.
    font.setPixelSize(std::max(12, height() / 50));
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    for (const PlacedText& t : texts) {
        painter.setPen(QColor::fromRgbF(t.colour.r, t.colour.g, t.colour.b));
        // Each text is centred on its projected point, its box as wide as the text and as tall as
        // the font's line.
        const QRectF box(t.at.x() - metrics.horizontalAdvance(t.text) / 2.0, t.at.y() - metrics.height() / 2.0,
                         metrics.horizontalAdvance(t.text), metrics.height());
        painter.drawText(box, Qt::AlignCenter, t.text);
    }
    if (removed_) {
        // Over the last surface, in the middle of the screen: why it stands still.
        font.setPixelSize(std::max(24, height() / 20));
        painter.setFont(font);
        painter.setPen(QColor(255, 128, 0));
        painter.drawText(rect(), Qt::AlignCenter, QString::fromLatin1(kStoppedText));
    }
}

}  // namespace vcx
