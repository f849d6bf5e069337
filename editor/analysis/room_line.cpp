#include "analysis/room_line.h"

#include "acoustics/room_estimate.h"
#include "analysis/decay_plot.h"

#include <QStringList>

#include <cmath>

namespace kelvara {
namespace {

QString Seconds(double value) {
    return std::isfinite(value) ? QStringLiteral("%1 s").arg(value, 0, 'f', 2) : QStringLiteral("–");
}

const QString kNoRoom = QStringLiteral("no estimate: the reflecting walls close no room, so rays escape");

}  // namespace

QString RoomLineText(const TDesignRecord& design) {
    const kv::analysis::TRoomEstimate estimate = kv::analysis::EstimateRoom(design);
    if (!estimate.closed) {
        return kNoRoom;
    }
    return QStringLiteral("T60 Sabine %1, Eyring %2 at 500 Hz–1 kHz (%3 m², %4 m of wall faces)")
        .arg(Seconds(estimate.midSabineSeconds), Seconds(estimate.midEyringSeconds))
        .arg(estimate.areaSquareMetres, 0, 'f', 0)
        .arg(estimate.perimeterMetres + estimate.interiorFacesMetres, 0, 'f', 0);
}

QString RoomLineDetails(const TDesignRecord& design) {
    const kv::analysis::TRoomEstimate estimate = kv::analysis::EstimateRoom(design);
    if (!estimate.closed) {
        return kNoRoom;
    }
    QStringList lines{QStringLiteral("Diffuse-field T60 of the 2-D plan (mean free path %1 m):")
                          .arg(estimate.meanFreePathMetres, 0, 'f', 1)};
    for (const kv::analysis::TBandEstimate& band : estimate.bands) {
        lines << QStringLiteral("%1: Sabine %2, Eyring %3, absorption %4")
                     .arg(BandName(band.nominalHz), Seconds(band.sabineSeconds), Seconds(band.eyringSeconds))
                     .arg(band.meanAbsorption, 0, 'f', 2);
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace kelvara
