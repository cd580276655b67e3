// The region page ("ROI"): the picture and the camera's auto-exposure region drawn to scale on one
// surface; the region is moved, resized or drawn anew with the mouse and moved with the arrow keys.
// While the page is shown, the video carries the filter's blinking region marker.
#include <windows.h>

#include <commctrl.h>
#include <windowsx.h>

#include "base/handles.h"
#include "filter/page_factories.h"
#include "filter/pages/mui_page.h"
#include "filter/pages/page_resources.h"
#include "filter/pages/page_rules.h"
#include "filter/region_access.h"
#include "include/ostrel.h"

namespace ostrel::filter {

namespace {

using pages::Flips;
using pages::Point;
using pages::Rect;
using pages::SurfacePart;

// The filter's own identifiers: the region marker and the size of the picture it streams.
constexpr LONG kRegionMarker = 144;
constexpr LONG kPictureWidth = 145;
constexpr LONG kPictureHeight = 146;
constexpr LONG kRegionWidth = 7;
constexpr LONG kRegionHeight = 10;
constexpr LONG kRegionTop = 8;

constexpr UINT_PTR kSurfaceSubclass = 0x524F;  // "RO"

// Traits for win::UniqueResource: null counts as no object, and close releases a brush or pen with
// DeleteObject.
struct GdiObjectTraits {
    using Type = HGDIOBJ;
    static Type invalid() noexcept { return nullptr; }
    static void close(Type object) noexcept { DeleteObject(object); }
};
using UniqueGdiObject = win::UniqueResource<GdiObjectTraits>;

// The screen's horizontal resolution, read once, as the page's grab tolerance has always been scaled.
int screenDpi() noexcept {
    static const int dpi = [] {
        const HDC screen = GetDC(nullptr);
        // Without a screen DC the tolerance is scaled as for 96 dots per inch.
        const int value = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
        if (screen) ReleaseDC(nullptr, screen);
        return value;
    }();
    return dpi;
}


class CRoiPropertyPage : public CMuiPropertyPage {
public:
    explicit CRoiPropertyPage(IUnknown* outer) : CMuiPropertyPage(outer, IDD_ROI_PAGE, IDS_ROI) {}

    HRESULT OnConnect(IUnknown* object) override {
        const HRESULT result = CMuiPropertyPage::OnConnect(object);
        // A failed query leaves region_ empty and the connection still succeeds; the page then
        // shows a drag through dragged_ instead of the filter's marker.
        if (SUCCEEDED(result)) object->QueryInterface(IID_IOstrelRegion, reinterpret_cast<void**>(region_.put()));
        return result;
    }

    HRESULT OnDisconnect() override {
        region_.reset();
        return CMuiPropertyPage::OnDisconnect();
    }

    HRESULT OnActivate() override {
        translate();
        // The marker is switched on only while the page is active, and OnDeactivate undoes these
        // steps in reverse order.
        write(kRegionMarker, 1);
        setActivated(true);
        return S_OK;
    }

    HRESULT OnDeactivate() override {
        setActivated(false);
        write(kRegionMarker, 0);
        return S_OK;
    }

    INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
        // The surface is set up when the dialog is created, and the base class still sees the
        // message.
        if (message == WM_INITDIALOG) setUpSurface();
        return CMuiPropertyPage::OnReceiveMessage(window, message, wParam, lParam);
    }

private:
    void setUpSurface() noexcept {
        // A missing picture size reads as 0, and paint then draws nothing but the background.
        width_ = read(kPictureWidth).value_or(0);
        height_ = read(kPictureHeight).value_or(0);
        surface_ = item(IDC_ROI_SURFACE);
        RECT client{};
        GetClientRect(surface_, &client);
        // The picture's place on the surface is fitted only here, from the surface's client size
        // at creation.
        picture_ = pages::fitPicture(width_, height_, client.right, client.bottom);
        // A static control without SS_NOTIFY is transparent to the mouse, so its clicks and moves
        // would reach the dialog instead of surfaceProc.
        SetWindowLongPtrW(surface_, GWL_STYLE, GetWindowLongPtrW(surface_, GWL_STYLE) | SS_NOTIFY);
        // The page pointer travels as subclass data so the static surfaceProc can reach it; the
        // subclass is removed again on WM_NCDESTROY.
        SetWindowSubclass(surface_, surfaceProc, kSurfaceSubclass, reinterpret_cast<DWORD_PTR>(this));
        SetFocus(surface_);
    }

    Flips flips() const noexcept {
        // A flip that cannot be read counts as not flipped.
        return Flips{read(OSTREL_HFLIP).value_or(0) != 0, read(OSTREL_VFLIP).value_or(0) != 0};
    }

    std::optional<Rect> cameraRegion() const noexcept {
        const auto left = read(OSTREL_AEROI_LEFT);
        const auto top = read(kRegionTop);
        const auto width = read(kRegionWidth);
        const auto height = read(kRegionHeight);
        // If any one of the four values is missing there is no camera region: paint draws no
        // region, and a press starts its drag from an empty Rect.
        if (!left || !top || !width || !height) return std::nullopt;
        return pages::regionFromRegisters(*left, *top, *width, *height);
    }

    // The region the marker shows: the filter's own where it tells it, else the one being dragged, else
    // the camera's.
    std::optional<Rect> shownRegion() const noexcept {
        if (region_) {
            LONG l = 0, t = 0, r = 0, b = 0;
            if (SUCCEEDED(region_->getRegion(&l, &t, &r, &b))) return Rect{l, t, r, b};
        }
        if (dragged_) return dragged_;
        return cameraRegion();
    }

    void writeRegion(const Rect& r) const noexcept {
        // Height last: that write makes the filter read the whole region back and hold it in its limits.
        write(OSTREL_AEROI_LEFT, r.left);
        write(kRegionTop, r.top);
        write(kRegionWidth, r.width());
        write(kRegionHeight, r.height());
    }

    void paint(HWND surface) noexcept {
        PAINTSTRUCT ps;
        const HDC dc = BeginPaint(surface, &ps);
        if (!dc) return;
        RECT client{};
        GetClientRect(surface, &client);
        // WM_ERASEBKGND is swallowed in surfaceProc, so the whole client area is filled here.
        FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
        if (width_ > 0 && height_ > 0) {
            const HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
            SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
            // The focus changes the frame's colour, which is why WM_SETFOCUS and WM_KILLFOCUS
            // repaint the surface.
            const COLORREF frameColor = GetFocus() == surface ? GetSysColor(COLOR_ACTIVECAPTION) : RGB(0, 0, 0);
            // A brush must not be deleted while selected, so both branches reselect oldBrush
            // before either brush goes out of scope.
            UniqueGdiObject frameBrush(CreateHatchBrush(HS_DIAGCROSS, frameColor));
            HGDIOBJ oldBrush = SelectObject(dc, frameBrush.get());
            const Rect& f = picture_.frame;
            Rectangle(dc, f.left, f.top, f.right, f.bottom);
            if (const auto region = shownRegion()) {
                // The region is held in camera pixels and is turned into surface coordinates
                // through the fitted picture and the current flips.
                const Rect r = pages::regionOnSurface(*region, picture_, flips());
                UniqueGdiObject regionBrush(CreateHatchBrush(HS_CROSS, RGB(0x80, 0x80, 0x80)));
                SelectObject(dc, regionBrush.get());
                Rectangle(dc, r.left, r.top, r.right, r.bottom);
                SelectObject(dc, oldBrush);
            } else {
                SelectObject(dc, oldBrush);
            }
            SelectObject(dc, oldPen);
        }
        EndPaint(surface, &ps);
    }

    SurfacePart partAt(Point p) const noexcept {
        const auto region = shownRegion();
        // Without a region, hit testing is given an empty rectangle at (-1, -1).
        const Rect onSurface = region ? pages::regionOnSurface(*region, picture_, flips()) : Rect{-1, -1, -1, -1};
        return pages::hitTest(p, onSurface, picture_.frame, pages::edgeTolerance(screenDpi()));
    }

    void setCursorFor(SurfacePart part) const noexcept {
        // SurfacePart::elsewhere keeps the arrow.
        const wchar_t* shape = IDC_ARROW;
        switch (part) {
        case SurfacePart::top:
        case SurfacePart::bottom: shape = IDC_SIZENS; break;
        case SurfacePart::left:
        case SurfacePart::right: shape = IDC_SIZEWE; break;
        case SurfacePart::region: {
            // The module's own move cursor is used if it loads; otherwise the system's four-way
            // cursor is used.
            const HCURSOR move = LoadCursorW(pageModule(), MAKEINTRESOURCEW(IDC_MOVE_CURSOR));
            SetCursor(move ? move : LoadCursorW(nullptr, IDC_SIZEALL));
            return;
        }
        case SurfacePart::picture: shape = IDC_CROSS; break;
        case SurfacePart::elsewhere: break;
        }
        SetCursor(LoadCursorW(nullptr, shape));
    }

    void pressed(HWND surface, Point p) noexcept {
        // The drag keeps the part grabbed, the press point and the camera's region at the press,
        // not the shown region; each move is worked out from this snapshot.
        drag_ = pages::Drag{partAt(p), p, cameraRegion().value_or(Rect{})};
        dragging_ = true;
        // Capture keeps moves and the release coming while the pointer is outside the surface, and
        // focus lets the arrow keys follow.
        SetCapture(surface);
        SetFocus(surface);
    }

    void dragged(HWND surface, Point p, bool released) noexcept {
        const auto region = pages::dragRegion(drag_, p, picture_, width_, height_, flips());
        if (region) {
            // Only the release writes the camera. Moves update the filter's marker through
            // setRegion, or dragged_ when the filter has no region interface.
            if (released) {
                // dragged_ is cleared so that shownRegion goes back to the filter's or the
                // camera's region.
                dragged_.reset();
                writeRegion(*region);
            } else if (region_) {
                region_->setRegion(region->left, region->top, region->right, region->bottom);
            } else {
                dragged_ = region;
            }
        } else if (released) {
            // A release that yields no region writes nothing and puts the marker back.
            abandonDrag();
        }
        InvalidateRect(surface, nullptr, TRUE);
    }

    // A drag that ends writing nothing: the marker goes back to the region the camera holds.
    void abandonDrag() noexcept {
        dragged_.reset();
        if (!region_) return;
        // The filter's marker is moved back only if the camera's region can be read.
        if (const auto camera = cameraRegion()) region_->setRegion(camera->left, camera->top, camera->right, camera->bottom);
    }

    bool arrow(HWND surface, WPARAM key) noexcept {
        int dx = 0, dy = 0;
        switch (key) {
        case VK_LEFT: dx = -1; break;
        case VK_RIGHT: dx = 1; break;
        case VK_UP: dy = -1; break;
        case VK_DOWN: dy = 1; break;
        default: return false;
        }
        // A nudge always starts from the camera's region, not the shown one.
        const auto region = cameraRegion();
        // Without a region the key is still taken, so the dialog does not use it to move the
        // focus.
        if (!region) return true;
        // A nudge that yields no region writes nothing but still repaints.
        if (const auto moved = pages::nudgeRegion(*region, dx, dy, flips(), width_, height_)) writeRegion(*moved);
        InvalidateRect(surface, nullptr, TRUE);
        return true;
    }

    static LRESULT CALLBACK surfaceProc(HWND surface, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                        DWORD_PTR data) {
        auto* page = reinterpret_cast<CRoiPropertyPage*>(data);
        const Point p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        switch (message) {
        // Asking for arrows keeps the dialog manager from using them to move the focus between
        // controls.
        case WM_GETDLGCODE: return DefSubclassProc(surface, message, wParam, lParam) | DLGC_WANTARROWS;
        case WM_PAINT: page->paint(surface); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_SETFOCUS:
        case WM_KILLFOCUS: InvalidateRect(surface, nullptr, TRUE); break;
        case WM_SETCURSOR: {
            POINT cursor{};
            GetCursorPos(&cursor);
            ScreenToClient(surface, &cursor);
            // During a drag the cursor keeps the shape of the part grabbed, even when the pointer
            // has left that part.
            page->setCursorFor(page->dragging_ ? page->drag_.part : page->partAt(Point{cursor.x, cursor.y}));
            return TRUE;
        }
        case WM_LBUTTONDOWN: page->pressed(surface, p); return 0;
        case WM_MOUSEMOVE:
            // Moves count only while this surface holds the capture.
            if (page->dragging_ && GetCapture() == surface) page->dragged(surface, p, false);
            return 0;
        case WM_LBUTTONUP:
            if (page->dragging_) {
                // dragging_ is cleared before ReleaseCapture, so the WM_CAPTURECHANGED that
                // ReleaseCapture sends finds no drag and does not reset the region just written.
                page->dragging_ = false;
                page->dragged(surface, p, true);
                ReleaseCapture();
            }
            return 0;
        case WM_CAPTURECHANGED:
            // Lost in mid-drag (another window took the mouse): nothing is written.
            if (page->dragging_) {
                page->dragging_ = false;
                page->abandonDrag();
                InvalidateRect(surface, nullptr, TRUE);
            }
            break;
        case WM_KEYDOWN:
            // Keys other than arrows go on to the default procedure.
            if (page->arrow(surface, wParam)) return 0;
            break;
        // The subclass is removed at final destruction; the message still passes on to
        // DefSubclassProc below.
        case WM_NCDESTROY: RemoveWindowSubclass(surface, surfaceProc, kSurfaceSubclass); break;
        }
        return DefSubclassProc(surface, message, wParam, lParam);
    }

    win::ComPtr<IOstrelRegion> region_;
    HWND surface_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    pages::PictureFrame picture_;
    pages::Drag drag_;
    bool dragging_ = false;
    std::optional<Rect> dragged_;  // shown while dragging when the filter keeps no region of its own
};

}  // namespace

win::ComObject* createRoiPage(IUnknown* outer, HRESULT* result) { return createPage<CRoiPropertyPage>(outer, result); }

}  // namespace ostrel::filter
