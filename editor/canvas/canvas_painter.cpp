#include "canvas/canvas_painter.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kelvara {
namespace {

constexpr double kAxisLength = 6.0;       // units drawn along each axis at least
constexpr double kMinLabelPixels = 60.0;  // between two numbered ticks
constexpr int kConeRadius = 18;           // pixels of an emitter's cone outline
constexpr double kReceptionTick = 0.15;   // units of a recepting wall's side mark

QPoint ToQt(TPixel pixel) { return {pixel.x, pixel.y}; }

QPen Pen(const QColor& colour, int width, Qt::PenStyle style) {
    QPen pen(colour, width, style);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

// The design's coordinates at the canvas's edges.
struct TVisible {
    TWorldPoint low;   // bottom left
    TWorldPoint high;  // top right
};

TVisible Visible(const TCanvasGeometry& geometry) {
    return {geometry.ScreenToWorld({0, geometry.Height()}, false),
            geometry.ScreenToWorld({geometry.Width(), 0}, false)};
}

// The numbered ticks' spacing: 1, 2 or 5 times a power of ten, at least kMinLabelPixels apart.
double LabelStep(double pixelsPerUnit) {
    double decade = std::pow(10.0, std::floor(std::log10(kMinLabelPixels / pixelsPerUnit)));
    for (;; decade *= 10) {
        for (const double factor : {1.0, 2.0, 5.0}) {
            if (factor * decade * pixelsPerUnit >= kMinLabelPixels) {
                return factor * decade;
            }
        }
    }
}

void DrawAxes(QPainter& painter, const TCanvasGeometry& geometry) {
    const TVisible visible = Visible(geometry);
    const double xEnd = std::max(kAxisLength, visible.high.x);
    const double yEnd = std::max(kAxisLength, visible.high.y);
    painter.setPen(Pen(Qt::black, 1, Qt::SolidLine));
    const QPoint corner[] = {ToQt(geometry.WorldToScreen({0, yEnd})), ToQt(geometry.WorldToScreen({0, 0})),
                             ToQt(geometry.WorldToScreen({xEnd, 0}))};
    painter.drawPolyline(corner, 3);

    QFont font = painter.font();
    font.setPixelSize(11);
    painter.setFont(font);
    const QFontMetrics metrics = painter.fontMetrics();
    // Texts are placed by their top left corner.
    const auto text = [&](int x, int y, const QString& label) { painter.drawText(x, y + metrics.ascent(), label); };
    const TPixel origin = geometry.WorldToScreen({0, 0});
    painter.drawLine(origin.x, origin.y, origin.x, origin.y + 3);
    text(origin.x - 11, origin.y + 2, "0");
    const double step = LabelStep(geometry.PixelScale());
    // From the first tick in sight to the end of the axis.
    const auto ticks = [step](double from, double to, auto&& draw) {
        for (double n = std::max(1.0, std::ceil(from / step)); n * step <= to; ++n) {
            draw(n * step);
        }
    };
    ticks(visible.low.x, std::min(xEnd, visible.high.x), [&](double value) {
        const TPixel at = geometry.WorldToScreen({value, 0});
        const QString label = QString::number(value);
        painter.drawLine(at.x, at.y, at.x, at.y + 3);
        text(at.x - 3 - (metrics.horizontalAdvance(label) - metrics.horizontalAdvance('0')) / 2, at.y + 4, label);
    });
    ticks(visible.low.y, std::min(yEnd, visible.high.y), [&](double value) {
        const TPixel at = geometry.WorldToScreen({0, value});
        const QString label = QString::number(value);
        painter.drawLine(at.x, at.y, at.x - 3, at.y);
        text(at.x - 5 - metrics.horizontalAdvance(label), at.y - 6, label);
    });
}

// Lines at every step of the grid over the whole canvas, every fourth one darker.
void DrawGrid(QPainter& painter, const TCanvasGeometry& geometry) {
    const TVisible visible = Visible(geometry);
    const double step = geometry.GridStep();
    const QPen light = Pen(QColor(0xE0, 0xE0, 0xE0), 1, Qt::SolidLine);
    const QPen dark = Pen(QColor(0xC8, 0xC8, 0xC8), 1, Qt::SolidLine);
    for (double n = std::ceil(visible.low.x / step); n * step <= visible.high.x; ++n) {
        painter.setPen(std::fmod(n, 4.0) == 0.0 ? dark : light);
        const int x = geometry.WorldToScreen({n * step, 0}).x;
        painter.drawLine(x, 0, x, geometry.Height());
    }
    for (double n = std::ceil(visible.low.y / step); n * step <= visible.high.y; ++n) {
        painter.setPen(std::fmod(n, 4.0) == 0.0 ? dark : light);
        const int y = geometry.WorldToScreen({0, n * step}).y;
        painter.drawLine(0, y, geometry.Width(), y);
    }
}

Qt::PenStyle WallStyle(const TWallSlot& wall) {
    if (wall.transparent && wall.recepting) {
        return Qt::DashDotDotLine;
    }
    if (wall.transparent) {
        return Qt::DashLine;
    }
    return wall.recepting ? Qt::DotLine : Qt::SolidLine;
}

void DrawWall(QPainter& painter, const TCanvasGeometry& geometry, int32_t slot) {
    const TDesignRecord& design = geometry.Design();
    const TWallSlot& wall = design.walls[slot];
    if (!geometry.HasEnds(wall)) {
        return;
    }
    const QColor colour =
        IsSlot(wall.material, KV_MAX_MATERIALS) ? RecordColour(design.materials[wall.material].colour) : Qt::black;
    const int width = slot == geometry.State().selectedWall ? 3 : 1;
    painter.setPen(Pen(colour, width, WallStyle(wall)));
    painter.drawLine(ToQt(geometry.VertexToScreen(wall.vertexA)), ToQt(geometry.VertexToScreen(wall.vertexB)));
    if (wall.recepting) {
        // The mark points to the receiving side, left of the direction from vertexA to vertexB.
        const TWorldPoint a = geometry.VertexPosition(wall.vertexA);
        const TWorldPoint b = geometry.VertexPosition(wall.vertexB);
        const TWorldPoint middle{(a.x + b.x) / 2, (a.y + b.y) / 2};
        const double normal = std::atan2(b.y - a.y, b.x - a.x) + M_PI / 2;
        painter.setPen(Pen(colour, width, Qt::SolidLine));
        painter.drawLine(ToQt(geometry.WorldToScreen(middle)),
                         ToQt(geometry.WorldToScreen({middle.x + kReceptionTick * std::cos(normal),
                                                      middle.y + kReceptionTick * std::sin(normal)})));
    }
}

// Qt angles: sixteenths of a degree, counterclockwise on the screen from 3 o'clock.
int ArcAngle(double radians) {
    return static_cast<int>(std::lround(std::fmod(radians, 4 * M_PI) * 180.0 / M_PI * 16.0));
}

void DrawEmitter(QPainter& painter, TEmitterPose pose, TPixel at) {
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRect(at.x - 6, at.y - 6, 12, 12));
    const double a = pose.angle;
    const double w = pose.cone;
    // Screen y grows downward, so the design direction d lies at screen angle -d.
    const QPoint p1(static_cast<int>(std::trunc(at.x + kConeRadius * std::cos(w / 2 - a))),
                    static_cast<int>(std::trunc(at.y + kConeRadius * std::sin(w / 2 - a))));
    const QPoint p2(static_cast<int>(std::trunc(at.x + kConeRadius * std::cos(-a - w / 2))),
                    static_cast<int>(std::trunc(at.y + kConeRadius * std::sin(-a - w / 2))));
    painter.drawArc(QRect(at.x - kConeRadius, at.y - kConeRadius, 2 * kConeRadius, 2 * kConeRadius),
                    ArcAngle(a - w / 2), ArcAngle(w));
    painter.drawLine(ToQt(at), p1);
    painter.drawLine(ToQt(at), p2);
}

void DrawVertex(QPainter& painter, const TCanvasGeometry& geometry, int32_t slot) {
    const TDesignRecord& design = geometry.Design();
    const TPixel at = geometry.VertexToScreen(slot);
    const QColor colour = slot == geometry.State().selectedVertex ? Qt::red : Qt::black;
    painter.setPen(Pen(colour, 1, Qt::SolidLine));
    painter.setBrush(colour);
    painter.drawEllipse(QRect(at.x - 3, at.y - 3, 6, 6));
    if (IsSlot(design.vertices[slot].emitter, KV_MAX_EMITTERS)) {
        DrawEmitter(painter, geometry.EmitterPose(slot), at);
    }
}

// The selected wall or emitter named as the Check panel and the command line's check name it ("Wall 3",
// "Emitter 0"), beside it.
void DrawSelectionLabel(QPainter& painter, const TCanvasGeometry& geometry) {
    const TDesignRecord& design = geometry.Design();
    const TCanvasState& state = geometry.State();
    QString label;
    TPixel at{};
    if (IsSlot(state.selectedWall, KV_MAX_WALLS) && geometry.HasEnds(design.walls[state.selectedWall])) {
        const TWallSlot& wall = design.walls[state.selectedWall];
        const TPixel a = geometry.VertexToScreen(wall.vertexA);
        const TPixel b = geometry.VertexToScreen(wall.vertexB);
        label = QString("Wall %1").arg(state.selectedWall);
        at = {(a.x + b.x) / 2 + 6, (a.y + b.y) / 2 - 6};
    } else if (IsSlot(state.selectedVertex, KV_MAX_VERTICES) &&
               IsSlot(design.vertices[state.selectedVertex].emitter, KV_MAX_EMITTERS)) {
        label = QString("Emitter %1").arg(design.vertices[state.selectedVertex].emitter);
        const TPixel vertex = geometry.VertexToScreen(state.selectedVertex);
        at = {vertex.x + 9, vertex.y + 16};
    } else {
        return;
    }
    QFont font = painter.font();
    font.setPixelSize(11);
    painter.setFont(font);
    painter.setPen(Pen(Qt::red, 1, Qt::SolidLine));
    painter.drawText(at.x, at.y, label);
}

}  // namespace

QColor RecordColour(int32_t colour) { return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF); }

void PaintCanvas(QImage& bitmap, const TCanvasGeometry& geometry, const QColor& background) {
    bitmap.fill(background);
    QPainter painter(&bitmap);
    if (geometry.State().gridOn) {
        DrawGrid(painter, geometry);
    }
    DrawAxes(painter, geometry);
    const TDesignRecord& design = geometry.Design();
    const int32_t selectedWall = geometry.State().selectedWall;
    for (int32_t slot = 0; slot < KV_MAX_WALLS; ++slot) {
        if (design.walls[slot].used && slot != selectedWall) {
            DrawWall(painter, geometry, slot);
        }
    }
    // The selected wall lies on top of the others.
    if (IsSlot(selectedWall, KV_MAX_WALLS)) {
        DrawWall(painter, geometry, selectedWall);
    }
    for (int32_t slot = 0; slot < KV_MAX_VERTICES; ++slot) {
        if (design.vertices[slot].used) {
            DrawVertex(painter, geometry, slot);
        }
    }
    DrawSelectionLabel(painter, geometry);
}

}  // namespace kelvara
