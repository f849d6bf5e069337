/*
 * Kelvara engine library (libkv): the whole service of the engine through a few C functions.
 *
 * Every function except KV_getVersion reports through a caller-owned error record and never lets an
 * error escape; a function given a null error record returns at once without doing anything. A null design
 * record, material slot or file name is a failure reported in the error record. File names are
 * zero-terminated byte strings used unchanged (absolute, or relative to the current directory). The engine
 * reads no environment variables. Valid C and C++.
 *
 * Threads: the engine is reentrant. A call keeps its state in what it is given and in its own run (what calls
 * share, the generator of fresh dither seeds and the kernel tables a process builds once, is locked), so any calls
 * may run at the same time on different threads as long as none writes what another reads or writes: renders,
 * traces, loads and saves of different records, buffers and files run in parallel, and several renders may read
 * one design record at once. Each render gives the same output, bit for bit, whatever runs beside it. Callbacks
 * (progress, reserve) are called on the thread that made the call.
 *
 * The design's JSON form (KV_loadDesignJson and the three beside it) is read and written by a library of its own,
 * libkv_json (CMake: kv::json), built on the program's design text library; libkv itself has no JSON reader, so the
 * engine depends on nothing above it.
 */
#ifndef KV_KV_H
#define KV_KV_H

#include "kv/design.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(KV_BUILDING_LIBRARY)
#define KV_EXPORT __attribute__((visibility("default")))
#else
#define KV_EXPORT
#endif

/* The interface version that KV_getVersion reports; callers refuse any other value. */
#define KV_INTERFACE_VERSION 400

#define KV_ERROR_MESSAGE_SIZE 128

#pragma pack(push, 1)
/* Outcome of one call, 129 bytes. */
typedef struct TErrorRecord {
    uint8_t failed;                      /* 0 = succeeded, 1 = failed */
    char message[KV_ERROR_MESSAGE_SIZE]; /* when failed: the error text, zero-filled when shorter than
                                            128 characters, with no terminator when 128 or longer;
                                            left as it was on success */
} TErrorRecord;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(TErrorRecord) == 129, "error record size");
#else
_Static_assert(sizeof(TErrorRecord) == 129, "error record size");
#endif

/* Progress of a generation: `position` rays traced so far out of `maximum`; `user` is handed back
   unchanged. The result is ignored. Called every 512 rays, on the caller's thread. */
typedef int32_t (*TProgressCallback)(int32_t position, int32_t maximum, void* user);

/* Instruction sets for the hot loops of a run. Every level gives the same output, bit for bit; a level the
   processor lacks is lowered to the widest one it runs. */
#define KV_SIMD_BEST 0   /* the widest level the processor runs */
#define KV_SIMD_SCALAR 1 /* plain loops */
#define KV_SIMD_AVX2 2
#define KV_SIMD_AVX512 3

/* Fields added to a struct after its first release start at their default (zero) in C++ brace initialisation
   that stops short of them, as they do beyond a caller's `size`. */
#ifdef __cplusplus
#define KV_LATER_FIELD(value) = value
#else
#define KV_LATER_FIELD(value)
#endif

/* Engines of a run (TProcessSettings.engine, TRenderStatistics.engine).
   KV_ENGINE_CLASSIC, the default: the same output, bit for bit, as earlier releases, on every machine.
   KV_ENGINE_ACCURATE: legs measured to the true hit point and rays traced in parallel on every thread; the same
   output at any thread count and instruction set, but not that of the classic engine. */
#define KV_ENGINE_CLASSIC 0
#define KV_ENGINE_ACCURATE 1

/* What a run did, filled at its end (also when cancelled or failed, as far as it got) when
   TProcessSettings.statistics points to one. Set `size` to sizeof(TRenderStatistics): the engine fills only the
   fields that fit, so the struct can grow. Filling it never changes the output. */
typedef struct TRenderStatistics {
    uint32_t size;                     /* bytes of the caller's struct, kept as the caller set it */
    int32_t channelCount;              /* channels of the written file; 0 when none was written */
    int64_t raysPlanned;               /* rays of the group */
    int64_t raysAbsorbed;              /* ended below the power gate */
    int64_t raysEscaped;               /* left the plan: no wall ahead */
    int64_t raysTimedOut;              /* their next wall lay beyond the impulse length */
    int64_t raysStalled;               /* stopped advancing in time (walls crossing at their midpoints) */
    int64_t raysCancelled;             /* planned but not traced because the run was cancelled */
    int64_t arrivals[KV_MAX_CHANNELS]; /* arrivals placed in each channel's impulse */
    int64_t frameCount;                /* frames of the written file */
    double peakBeforeNormalisation;    /* loudest finished sample before the gain, linear */
    double normalisationGain;          /* the gain applied, automatic or manual, linear */
    uint32_t ditherSeed;               /* seed of the dither noise of 8-, 16- and 24-bit files */
    int32_t engine KV_LATER_FIELD(KV_ENGINE_CLASSIC); /* KV_ENGINE_* that rendered */
} TRenderStatistics;

/* TProcessSettings.flags */
#define KV_SETTINGS_DITHER_SEED 1u /* the dither noise comes from ditherSeed instead of a fresh seed */
/* Files of more than 2 channels or of float samples get the WAVE_FORMAT_EXTENSIBLE header, with the standard
   speaker positions of their channel count (quad, 5.1, 7.1) and a fact chunk; without it every file has the
   canonical 44-byte header. */
#define KV_SETTINGS_EXTENSIBLE_WAV 2u
#define KV_MAX_DITHER_SEED 942438977u

/* How a run uses the machine. Set `size` to sizeof(TProcessSettings) and the rest to zero for the defaults;
   the struct only grows at its end, and a field beyond `size` takes its default. A larger struct than this
   engine knows is accepted when the bytes it does not know are zero. */
typedef struct TProcessSettings {
    uint32_t size;                 /* bytes of the caller's struct */
    int32_t threadCount;           /* threads in all, the caller's included, at least 1; 0 = one per core */
    int32_t simdLevel;             /* KV_SIMD_*; 0 = the widest the processor runs */
    uint32_t flags;                /* KV_SETTINGS_* */
    uint32_t ditherSeed;           /* 0..KV_MAX_DITHER_SEED, with KV_SETTINGS_DITHER_SEED: repeatable dither;
                                      without it each file gets a fresh seed, reported in the statistics */
    TRenderStatistics* statistics; /* filled at the end of the run when not null */
    int32_t engine KV_LATER_FIELD(KV_ENGINE_CLASSIC); /* KV_ENGINE_*; an accurate render's file says so in its
                                                         INFO comment */
    const volatile uint8_t* stop KV_LATER_FIELD(0);   /* when not null, a flag that stops the run as the cancel byte
                                                         does once it is non-zero, read throughout the run (tracing,
                                                         building tables, finishing), never written: one flag may
                                                         stop many runs, and may be raised from any thread or a
                                                         signal handler. A run it stopped sets the cancel byte. */
} TProcessSettings;

/* One leg of a traced ray, from the emitter or a wall to the next wall (TRayPaths.legs). */
typedef struct TRayLeg {
    double startX, startY; /* metres: where the leg starts */
    double endX, endY;     /* metres: the point of the wall reached */
    double directionX;     /* unit vector of travel along the leg */
    double directionY;
    double power;        /* signed amplitude of the ray along the leg, before the wall's material */
    double startSeconds; /* time of flight from emission to the start of the leg */
    double endSeconds;   /* time of flight to the wall reached (the leg's travel time as the engine measures it) */
    int32_t wall;        /* slot of the wall reached in the design */
    int32_t reflects;    /* 1 when the ray is reflected at the end of the leg, 0 when it goes through */
} TRayLeg;

/* One arrival of a traced ray at a recepting wall, exactly as a render hands it to the impulse, which drops the few
   whose window would reach past its end (TRayPaths.arrivals). */
typedef struct TRayArrival {
    double timeSeconds;              /* from emission, before the impulse's start is trimmed */
    double amplitude;                /* signed linear */
    double bandGains[KV_BAND_COUNT]; /* linear gain of each octave band */
    int32_t ray;                     /* index in TRayPaths.rays of the ray that made it */
    int32_t leg;                     /* index in TRayPaths.legs of the leg that ends at the wall; -1 when not kept */
    int32_t channel;                 /* 0..7 */
    int32_t reflections;             /* reflections before the arrival; 0 is the direct sound */
} TRayArrival;

/* How a traced ray ended (TRayPath.end). */
#define KV_RAY_ABSORBED 0  /* fell below the power gate */
#define KV_RAY_ESCAPED 1   /* left the plan: no wall ahead */
#define KV_RAY_TIMED_OUT 2 /* its next wall lay beyond the impulse length */
#define KV_RAY_STALLED 3   /* stopped advancing in time */

/* One traced ray (TRayPaths.rays). */
typedef struct TRayPath {
    int32_t emitter;    /* slot of the emitter in the design */
    int32_t emitterRay; /* index of the ray among the emitter's rays */
    int32_t firstLeg;   /* index in TRayPaths.legs of its first kept leg */
    int32_t legCount;   /* legs kept; fewer than it travelled once the leg buffer is full */
    int32_t end;        /* KV_RAY_* */
} TRayPath;

/* Caller-owned buffers that KV_traceRays fills; set `size` to sizeof(TRayPaths). A null buffer with capacity 0
   keeps nothing of its kind (an arrivals-only trace keeps no legs). Counts beyond a capacity are still counted in
   the totals, so a caller can tell that its buffer cut the record. */
typedef struct TRayPaths {
    uint32_t size;  /* bytes of the caller's struct */
    TRayPath* rays; /* rayCapacity entries */
    int32_t rayCapacity;
    TRayLeg* legs; /* legCapacity entries */
    int32_t legCapacity;
    TRayArrival* arrivals; /* arrivalCapacity entries */
    int32_t arrivalCapacity;
    int32_t rayCount;               /* out: rays kept */
    int32_t legCount;               /* out: legs kept */
    int32_t arrivalCount;           /* out: arrivals kept */
    int64_t legTotal;               /* out: legs the traced rays travelled */
    int64_t arrivalTotal;           /* out: arrivals the traced rays made */
    const volatile uint8_t* cancel; /* read before every ray when not null: a non-zero value stops the trace, which
                                       then fails with the message "Cancelled" */
    /* Rays passed over before the first one recorded, at least 0; a caller's `size` that ends before this field
       means 0. */
    int32_t firstRay KV_LATER_FIELD(0);
} TRayPaths;

/* Caller memory for KV_renderInto. Set `size` to sizeof(TImpulseBuffer); a larger struct than this engine knows
   is accepted when the bytes it does not know are zero. */
typedef struct TImpulseBuffer {
    uint32_t size; /* bytes of the caller's struct */
    /* Called once, on the caller's thread, when the impulse is finished and its size known: returns memory for
       channelCount * frameCount floats, which the engine fills channel after channel (frame n of channel c at
       c * frameCount + n) and which stays the caller's; null fails the render. Not called for a run that is
       cancelled or fails before. */
    float* (*reserve)(int32_t channelCount, int64_t frameCount, void* user);
    void* user; /* handed to reserve unchanged */
} TImpulseBuffer;

/* The interface version, 400. */
KV_EXPORT int32_t KV_getVersion(void);

/* Renders the emitter group `group` (slot 0..63) of `design` into the WAV file `outputFile`.
   `cancel` is set to 0 on entry and read after every progress call (at least every 50 ms) and before the file
   replaces an earlier one; a non-zero value stops the run, writes no file and is not a failure. On return the
   byte is non-zero exactly when the run was cancelled; once the file is written a late cancel is cleared.
   A design that cannot be rendered sensibly (a number that is not finite, a window size, density, ray count,
   length or sampling rate beyond the editor's limits, an impulse that comes out not finite) fails. A null `cancel`
   cannot cancel; a null `progress` gets no reports. Uses every core and the widest instruction set the processor runs.
 */
KV_EXPORT void KV_process(const TDesignRecord* design, const char* outputFile, TErrorRecord* error, uint8_t* cancel,
                          TProgressCallback progress, void* user, int32_t group);

/* As KV_process, using the machine as `settings` says; a null `settings` means the defaults, which are what
   KV_process uses. Invalid settings fail before anything is done. */
KV_EXPORT void KV_processWith(const TDesignRecord* design, const char* outputFile, TErrorRecord* error, uint8_t* cancel,
                              TProgressCallback progress, void* user, int32_t group, const TProcessSettings* settings);

/* Traces `rayCount` rays (at least 1) of emitter group `group` with the tracer of `engine` (KV_ENGINE_*) and
   records their paths and arrivals into `paths`: the same code and the same random draws as KV_processWith with
   that engine, so every path and arrival is the one a render of the group traces and places.
   `emitter` -1 takes the group's rays in render order (all of them when it has fewer than `rayCount`); the slot
   of an emitter of the group takes that emitter's rays. Recording starts at ray `paths->firstRay` of these (0:
   the first); the classic engine traces the rays before it unrecorded, the group's earlier emitters' too, since
   its draws run across the group, while the accurate engine, whose rays draw each from a stream of its own,
   passes over them.
   Writes no file and needs no render. Memory is bounded by the caller's buffers. */
KV_EXPORT void KV_traceRays(const TDesignRecord* design, int32_t group, int32_t emitter, int32_t rayCount,
                            int32_t engine, TRayPaths* paths, TErrorRecord* error);

/* As KV_processWith, but the impulse goes into caller memory (`impulse`) instead of a file: the samples, as
   floats, that a 32-bit float file of the same render holds, whatever the design's bit depth (nothing is
   dithered). The settings' statistics report the channels and frames; the dither flags and seed are unused. */
KV_EXPORT void KV_renderInto(const TDesignRecord* design, int32_t group, const TImpulseBuffer* impulse,
                             const TProcessSettings* settings, uint8_t* cancel, TProgressCallback progress, void* user,
                             TErrorRecord* error);

/* Reads a design file of any version into `design`; on failure `design` is left untouched. */
KV_EXPORT void KV_loadSetup(const char* file, TDesignRecord* design, TErrorRecord* error);

/* Writes `design` as a current-version design file, replacing `file` only once it is completely written. */
KV_EXPORT void KV_saveSetup(const char* file, const TDesignRecord* design, TErrorRecord* error);

/* Fills one material slot from a material file; an air material keeps its name. */
KV_EXPORT void KV_loadMaterial(const char* file, TMaterialSlot* slot, TErrorRecord* error);

/* Writes one material slot as a material file, replacing `file` only once it is completely written. */
KV_EXPORT void KV_saveMaterial(const char* file, const TMaterialSlot* slot, TErrorRecord* error);

/* The JSON form of a design (docs/design-json.md), in libkv_json. A document is read with every check of
   `kelvara import`: on failure `design` is left untouched and the message names the first problem at its JSON
   path, with the count of the others. */

/* Reads the JSON document `file` into `design`. */
KV_EXPORT void KV_loadDesignJson(const char* file, TDesignRecord* design, TErrorRecord* error);

/* Writes `design` as a JSON document, replacing `file` only once it is completely written; a design with a value
   the form cannot hold (see the round trip in docs/design-json.md) fails, naming it. */
KV_EXPORT void KV_saveDesignJson(const char* file, const TDesignRecord* design, TErrorRecord* error);

/* Reads the JSON document of `byteCount` bytes at `text` (UTF-8, no terminator needed) into `design`. */
KV_EXPORT void KV_designFromJson(const char* text, int64_t byteCount, TDesignRecord* design, TErrorRecord* error);

/* Writes `design` as a JSON document (UTF-8, with no terminator) into `text`, which holds `capacity` bytes, and sets
   `byteCount` to the document's length. A document longer than `capacity` is not written, and is no failure: the
   caller sees that `byteCount` exceeds its capacity and calls again with that much. A null `text` with capacity 0
   asks for the length alone. */
KV_EXPORT void KV_designToJson(const TDesignRecord* design, char* text, int64_t capacity, int64_t* byteCount,
                               TErrorRecord* error);

#ifdef __cplusplus
}
#endif

#endif /* KV_KV_H */
