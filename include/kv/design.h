/*
 * Kelvara design record: the flat, packed, little-endian 33796-byte image of one design.
 *
 * This is the only data that crosses between the editor and the engine library. The editor owns the
 * memory and edits it in place; the engine receives its address. The design file stores exactly this
 * image (compressed) and a material file stores exactly one material slot of it, so every offset below is
 * part of the file formats. Valid C and C++.
 *
 * Rules shared by every reader:
 * - bool fields are one byte: 0 = false, non-zero = true (the editor writes 1).
 * - Text fields are char[65], terminated by the first zero byte; a reader takes all 65 bytes when there is
 *   none and never reads past them.
 * - A slot whose `used` is 0 is free; freeing a slot clears `used` only, so the rest keeps old bytes.
 * - References between slots are int32 slot indices.
 */
#ifndef KV_DESIGN_H
#define KV_DESIGN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KV_TEXT_SIZE 65     /* bytes of every record text field */
#define KV_NOTES_SIZE 4096  /* bytes of the free-text notes */
#define KV_MAX_EMITTERS 10  /* emitter slots */
#define KV_MAX_WALLS 150    /* wall slots */
#define KV_MAX_VERTICES 200 /* vertex slots */
#define KV_MAX_MATERIALS 20 /* material slots */
#define KV_MAX_GROUPS 64    /* emitter group slots */
#define KV_BAND_COUNT 8     /* frequency bands: 0, 150, 320, 800, 1800, 4000, 9000, 21000 Hz */
#define KV_MAX_CHANNELS 8   /* output channels a recepting wall may use: 0 Left, 1 Right, 2..7 */
#define KV_OCTAVE_COUNT 8   /* octave bands of the accurate engine: 63, 125, 250, 500, 1000, 2000, 4000, 8000 Hz */
#define KV_COEFFICIENT_SCALE 10000 /* stored coefficients are in 1/10000, plus one so that 0 means "not given" */

#define KV_AIR_MATERIAL_NAME "** AIR **"      /* the material that stands for the air between walls */
#define KV_DEFAULT_GROUP_NAME "** Default **" /* the name of group slot 0 */

#pragma pack(push, 1)

/* One emitter, 166 bytes. */
typedef struct TEmitterSlot {
    uint8_t used;          /* slot in use */
    int32_t vertex;        /* vertex slot the emitter stands on; -1 until placed */
    double angle;          /* axis of the emitting cone, radians; direction a travels along (cos a, sin a) */
    int32_t rayCount;      /* rays emitted (editor range 10..1000000) */
    double cone;           /* full width of the emitting cone, radians */
    uint8_t randomEmit;    /* rays at random angles within the cone instead of evenly spread */
    double power;          /* power of the emitted rays, 0.0..1.0 (used by manual normalisation) */
    int32_t group;         /* group slot the emitter belongs to */
    uint8_t useGlobalRays; /* emit the header's globalRays rays instead of rayCount */
    uint8_t reserved[127]; /* zero */
} TEmitterSlot;

/* One wall, 47 bytes. */
typedef struct TWallSlot {
    uint8_t used;         /* slot in use */
    int32_t vertexA;      /* first end point (vertex slot) */
    int32_t vertexB;      /* second end point (vertex slot) */
    uint8_t transparent;  /* rays pass and are only attenuated by the material */
    uint8_t recepting;    /* the wall collects rays and produces the impulse */
    int32_t material;     /* material slot */
    int32_t channel;      /* output channel of a recepting wall, 0..7 */
    double mix;           /* linear volume of this recepting wall's arrivals, 0.0..1.0 */
    int32_t pattern;      /* polar pattern: 0 omni, 1 subcardioid, 2 cardioid, 3 hypercardioid, 4 bidirectional */
    uint8_t reserved[16]; /* zero */
} TWallSlot;

/* One vertex, 21 bytes. Coordinates are geometry units (metres after multiplying by the design's scale). */
typedef struct TVertexSlot {
    uint8_t used;    /* slot in use */
    int32_t emitter; /* emitter slot standing on this vertex, -1 = none */
    double x;        /* geometry units */
    double y;        /* geometry units */
} TVertexSlot;

/* One material, 186 bytes; a material file holds exactly one. */
typedef struct TMaterialSlot {
    uint8_t used;                   /* slot in use */
    char name[KV_TEXT_SIZE];        /* unique among used slots; the engine's lookup key */
    double sustain;                 /* linear factor per touch (air: per 75 m of path) */
    double reflectionCone;          /* full width of the random reflection cone, radians */
    double bandGain[KV_BAND_COUNT]; /* linear gain per frequency band */
    /* Energy absorbed per touch in each octave band (of a transparent wall: the energy it does not let through),
     * as round(alpha * KV_COEFFICIENT_SCALE) + 1; 0 = not given, the accurate engine then derives the band from
     * sustain and band gains. */
    uint16_t octaveAbsorption[KV_OCTAVE_COUNT];
    /* Fraction of the reflected energy scattered diffusely, as round(s * KV_COEFFICIENT_SCALE) + 1; 0 = not
     * given, the accurate engine then takes it from the reflection cone. */
    uint16_t scattering;
    uint8_t airClimate;     /* air material only: 1 = absorbs as air of airTemperature and airHumidity */
    int16_t airTemperature; /* hundredths of a degree Celsius, -2000..5000 */
    uint16_t airHumidity;   /* relative humidity in hundredths of a percent, 0..10000 */
    uint8_t reserved[9];    /* zero */
    int32_t colour;         /* drawing colour, 0x00BBGGRR */
    int32_t useCount;       /* used walls of this material (editor bookkeeping) */
} TMaterialSlot;

/* One emitter group, 198 bytes. */
typedef struct TGroupSlot {
    uint8_t used;            /* slot in use */
    int32_t emitterCount;    /* used emitters of this group (editor bookkeeping) */
    char name[KV_TEXT_SIZE]; /* part of the output file name and of the impulse title */
    int32_t ticked;          /* 1 = generate this group */
    uint8_t reserved[124];   /* zero */
} TGroupSlot;

/* The whole design, 33796 bytes. */
typedef struct TDesignRecord {
    char designName[KV_TEXT_SIZE];   /* design name; the impulse file's title */
    char designAuthor[KV_TEXT_SIZE]; /* written into the impulse file's information chunk */
    double maxTime;                  /* impulse length, seconds */
    double minPower;                 /* ray gate, linear amplitude */
    int32_t sampleRate;              /* output sampling rate, Hz (below 44100 is generated at 44100) */
    int32_t bitDepth;                /* output sample width, bits: 8, 16, 24, 32 (float) */
    int32_t windowType;              /* band filter window: 0 Cos, 1 Cos^2, 2 Cos^4, 3 Blackman, 4 Hanning, 5 Hamming */
    int32_t windowSize;              /* band filter window length, samples */
    double airFactor;                /* linear amplitude factor of air per metre of path */
    double scale;                    /* metres per geometry unit */
    int32_t randomSeed;              /* seed of the ray generator, 0..900000000 */
    int32_t density;                 /* extra arrivals per late reflected arrival, 0..5 */
    double panning;                  /* -1 full left .. +1 full right */
    double stereoWidth;              /* 0 mono .. 1 full stereo */
    int32_t syncTail;                /* 1 = start the impulse at the direct arrival */
    int32_t directLevel;             /* 0 = off, 1..20 = level of the direct spike */
    int16_t preSilence;              /* 1 = 512 leading samples */
    int16_t manualNorm;              /* 1 = use manualNormDb instead of automatic normalisation */
    double manualNormDb;             /* manual normalisation coefficient, dB */
    int32_t globalRays;              /* rays per emitter for emitters using the global setting */
    uint8_t reservedHeader[44];      /* zero */
    TEmitterSlot emitters[KV_MAX_EMITTERS];
    TWallSlot walls[KV_MAX_WALLS];
    TVertexSlot vertices[KV_MAX_VERTICES];
    TMaterialSlot materials[KV_MAX_MATERIALS];
    char notes[KV_NOTES_SIZE]; /* free text, zero-terminated */
    TGroupSlot groups[KV_MAX_GROUPS];
    uint8_t reserved[128]; /* zero */
} TDesignRecord;

#pragma pack(pop)

#ifdef __cplusplus
#define KV_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define KV_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

KV_STATIC_ASSERT(sizeof(TEmitterSlot) == 166, "emitter slot size");
KV_STATIC_ASSERT(offsetof(TEmitterSlot, vertex) == 1, "emitter vertex");
KV_STATIC_ASSERT(offsetof(TEmitterSlot, angle) == 5, "emitter angle");
KV_STATIC_ASSERT(offsetof(TEmitterSlot, rayCount) == 13, "emitter rayCount");
KV_STATIC_ASSERT(offsetof(TEmitterSlot, cone) == 17, "emitter cone");
KV_STATIC_ASSERT(offsetof(TEmitterSlot, randomEmit) == 25, "emitter randomEmit");
KV_STATIC_ASSERT(offsetof(TEmitterSlot, power) == 26, "emitter power");
KV_STATIC_ASSERT(offsetof(TEmitterSlot, group) == 34, "emitter group");
KV_STATIC_ASSERT(offsetof(TEmitterSlot, useGlobalRays) == 38, "emitter useGlobalRays");
KV_STATIC_ASSERT(offsetof(TEmitterSlot, reserved) == 39, "emitter reserved");

KV_STATIC_ASSERT(sizeof(TWallSlot) == 47, "wall slot size");
KV_STATIC_ASSERT(offsetof(TWallSlot, vertexA) == 1, "wall vertexA");
KV_STATIC_ASSERT(offsetof(TWallSlot, vertexB) == 5, "wall vertexB");
KV_STATIC_ASSERT(offsetof(TWallSlot, transparent) == 9, "wall transparent");
KV_STATIC_ASSERT(offsetof(TWallSlot, recepting) == 10, "wall recepting");
KV_STATIC_ASSERT(offsetof(TWallSlot, material) == 11, "wall material");
KV_STATIC_ASSERT(offsetof(TWallSlot, channel) == 15, "wall channel");
KV_STATIC_ASSERT(offsetof(TWallSlot, mix) == 19, "wall mix");
KV_STATIC_ASSERT(offsetof(TWallSlot, pattern) == 27, "wall pattern");
KV_STATIC_ASSERT(offsetof(TWallSlot, reserved) == 31, "wall reserved");

KV_STATIC_ASSERT(sizeof(TVertexSlot) == 21, "vertex slot size");
KV_STATIC_ASSERT(offsetof(TVertexSlot, emitter) == 1, "vertex emitter");
KV_STATIC_ASSERT(offsetof(TVertexSlot, x) == 5, "vertex x");
KV_STATIC_ASSERT(offsetof(TVertexSlot, y) == 13, "vertex y");

KV_STATIC_ASSERT(sizeof(TMaterialSlot) == 186, "material slot size");
KV_STATIC_ASSERT(offsetof(TMaterialSlot, name) == 1, "material name");
KV_STATIC_ASSERT(offsetof(TMaterialSlot, sustain) == 66, "material sustain");
KV_STATIC_ASSERT(offsetof(TMaterialSlot, reflectionCone) == 74, "material reflectionCone");
KV_STATIC_ASSERT(offsetof(TMaterialSlot, bandGain) == 82, "material bandGain");
KV_STATIC_ASSERT(offsetof(TMaterialSlot, octaveAbsorption) == 146, "material octaveAbsorption");
KV_STATIC_ASSERT(offsetof(TMaterialSlot, scattering) == 162, "material scattering");
KV_STATIC_ASSERT(offsetof(TMaterialSlot, airClimate) == 164, "material airClimate");
KV_STATIC_ASSERT(offsetof(TMaterialSlot, airTemperature) == 165, "material airTemperature");
KV_STATIC_ASSERT(offsetof(TMaterialSlot, airHumidity) == 167, "material airHumidity");
KV_STATIC_ASSERT(offsetof(TMaterialSlot, reserved) == 169, "material reserved");
KV_STATIC_ASSERT(offsetof(TMaterialSlot, colour) == 178, "material colour");
KV_STATIC_ASSERT(offsetof(TMaterialSlot, useCount) == 182, "material useCount");

KV_STATIC_ASSERT(sizeof(TGroupSlot) == 198, "group slot size");
KV_STATIC_ASSERT(offsetof(TGroupSlot, emitterCount) == 1, "group emitterCount");
KV_STATIC_ASSERT(offsetof(TGroupSlot, name) == 5, "group name");
KV_STATIC_ASSERT(offsetof(TGroupSlot, ticked) == 70, "group ticked");
KV_STATIC_ASSERT(offsetof(TGroupSlot, reserved) == 74, "group reserved");

KV_STATIC_ASSERT(sizeof(TDesignRecord) == 33796, "design record size");
KV_STATIC_ASSERT(offsetof(TDesignRecord, designAuthor) == 65, "designAuthor");
KV_STATIC_ASSERT(offsetof(TDesignRecord, maxTime) == 130, "maxTime");
KV_STATIC_ASSERT(offsetof(TDesignRecord, minPower) == 138, "minPower");
KV_STATIC_ASSERT(offsetof(TDesignRecord, sampleRate) == 146, "sampleRate");
KV_STATIC_ASSERT(offsetof(TDesignRecord, bitDepth) == 150, "bitDepth");
KV_STATIC_ASSERT(offsetof(TDesignRecord, windowType) == 154, "windowType");
KV_STATIC_ASSERT(offsetof(TDesignRecord, windowSize) == 158, "windowSize");
KV_STATIC_ASSERT(offsetof(TDesignRecord, airFactor) == 162, "airFactor");
KV_STATIC_ASSERT(offsetof(TDesignRecord, scale) == 170, "scale");
KV_STATIC_ASSERT(offsetof(TDesignRecord, randomSeed) == 178, "randomSeed");
KV_STATIC_ASSERT(offsetof(TDesignRecord, density) == 182, "density");
KV_STATIC_ASSERT(offsetof(TDesignRecord, panning) == 186, "panning");
KV_STATIC_ASSERT(offsetof(TDesignRecord, stereoWidth) == 194, "stereoWidth");
KV_STATIC_ASSERT(offsetof(TDesignRecord, syncTail) == 202, "syncTail");
KV_STATIC_ASSERT(offsetof(TDesignRecord, directLevel) == 206, "directLevel");
KV_STATIC_ASSERT(offsetof(TDesignRecord, preSilence) == 210, "preSilence");
KV_STATIC_ASSERT(offsetof(TDesignRecord, manualNorm) == 212, "manualNorm");
KV_STATIC_ASSERT(offsetof(TDesignRecord, manualNormDb) == 214, "manualNormDb");
KV_STATIC_ASSERT(offsetof(TDesignRecord, globalRays) == 222, "globalRays");
KV_STATIC_ASSERT(offsetof(TDesignRecord, reservedHeader) == 226, "reserved header");
KV_STATIC_ASSERT(offsetof(TDesignRecord, emitters) == 270, "emitters");
KV_STATIC_ASSERT(offsetof(TDesignRecord, walls) == 1930, "walls");
KV_STATIC_ASSERT(offsetof(TDesignRecord, vertices) == 8980, "vertices");
KV_STATIC_ASSERT(offsetof(TDesignRecord, materials) == 13180, "materials");
KV_STATIC_ASSERT(offsetof(TDesignRecord, notes) == 16900, "notes");
KV_STATIC_ASSERT(offsetof(TDesignRecord, groups) == 20996, "groups");
KV_STATIC_ASSERT(offsetof(TDesignRecord, reserved) == 33668, "reserved tail");

#undef KV_STATIC_ASSERT

#ifdef __cplusplus
}
#endif

#endif /* KV_DESIGN_H */
