/* The interface of liborvaplayer: four exports, the report codes and the
 * records that travel with the reports. Shared by the library and the player
 * engine that loads it at run time; plain C so either side can be replaced. */
#ifndef QIRANO_ORVAPLAYER_H
#define QIRANO_ORVAPLAYER_H

#include <stdint.h>  // NOLINT(modernize-deprecated-headers): a C header

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define ORVA_EXPORT __attribute__((visibility("default")))
#else
#define ORVA_EXPORT
#endif

/* Longest file name the player accepts (its argument buffers hold 256 bytes). */
#define ORVA_MAX_NAME 255
/* Longest command line (the engine's line buffers hold 256 bytes). */
#define ORVA_MAX_LINE 255

/* argc of Tarnel: "mplayer", "-vo", "directx:noaccel", "-autosync", "0",
 * first name, second name. */
#define ORVA_ARGC 7

/* Report callback: instance as given to setInst, the report's argument, its code.
 * Reports come from the library's own threads, never from inside cmd_direct. */
typedef void (*OrvaReportFn)(void* instance, void* argument, int code);

/* Runs the player until "quit" or until the quit flag (report 21) becomes 1. */
ORVA_EXPORT int Tarnel(int argc, char** argv);
ORVA_EXPORT void setInst(void* instance);
ORVA_EXPORT void setW(OrvaReportFn callback);
/* Queues one command line; safe from any thread, returns at once. */
ORVA_EXPORT void cmd_direct(const char* line);

typedef int (*OrvaTarnelFn)(int, char**);
typedef void (*OrvaSetInstFn)(void*);
typedef void (*OrvaSetWFn)(OrvaReportFn);
typedef void (*OrvaCmdDirectFn)(const char*);

/* Report codes. Events go from the library to the engine; queries pass a
 * pointer that the engine fills in before the callback returns. */
enum OrvaReportCode {
    ORVA_REPORT_READY = 0,               /* library idle, no file yet */
    ORVA_REPORT_VIDEO_WINDOW = 3,        /* argument: opaque video surface handle */
    ORVA_REPORT_SECOND_VIDEO_WINDOW = 4, /* argument: opaque handle */
    ORVA_REPORT_POSITION = 6,            /* argument: const OrvaPosition* */
    ORVA_QUERY_MAIN_WINDOW = 10,         /* int* */
    ORVA_REPORT_LENGTH = 14,             /* const float*: seconds */
    ORVA_REPORT_STOPPED = 16,            /* player is quitting */
    ORVA_QUERY_VIDEO_RECTS = 17,         /* OrvaRect[2]: filled with a copy */
    ORVA_REPORT_FILE_OPEN = 18,
    ORVA_REPORT_END_OF_FILE = 20,
    ORVA_REPORT_QUIT_FLAG = 21,    /* int*: the library's quit flag, written atomically */
    ORVA_REPORT_INITIAL = 22,      /* player thread entered */
    ORVA_REPORT_STREAM = 23,       /* const OrvaStream* */
    ORVA_REPORT_FRAME_INDEX = 24,  /* argument is the u32 frame index itself */
    ORVA_QUERY_ZERO_25 = 25,       /* int* <- 0 */
    ORVA_QUERY_DISPLAY_WIDTH = 26, /* int* */
    ORVA_QUERY_DISPLAY_HEIGHT = 27,
    ORVA_QUERY_ZERO_28 = 28,
    ORVA_QUERY_ALT_VIDEO_RECTS = 29, /* OrvaRect[2] */
    ORVA_QUERY_VOLUME = 30,          /* int*: 0 to 100 */
    ORVA_QUERY_ZERO_31 = 31,
    ORVA_QUERY_ZERO_32 = 32,
    ORVA_QUERY_NO_METADATA = 33,
    ORVA_QUERY_ONE = 34,
    ORVA_QUERY_CONTAINER_MODE = 36,
    ORVA_QUERY_CONTAINER_KEY = 37,
    ORVA_QUERY_PAUSED_FLAG = 38,
    ORVA_QUERY_AUDIO_ENABLED = 39
};

/* Placement of a video surface: window 0 and window 1 of each rectangle set. */
typedef struct OrvaRect {
    uint16_t x;
    uint16_t y;
    uint16_t width;
    uint16_t height;
} OrvaRect;

/* Report 6: one shown frame. The picture is 32-bit B, G, R, unused (bytes in
 * that order), rows top-down, valid only until the callback returns. */
typedef struct OrvaPosition {
    float positionSeconds;
    uint32_t pictureSize; /* bytes: stride * height */
    const uint8_t* pictureData;
    uint32_t width;
    uint32_t height;
    uint32_t stride;
} OrvaPosition;

/* Report 23: the opened stream. */
typedef struct OrvaStream {
    uint32_t frameCount;
    float framesPerSecond;
    uint32_t width; /* source picture size */
    uint32_t height;
} OrvaStream;

#ifdef __cplusplus
}
#endif

#endif
