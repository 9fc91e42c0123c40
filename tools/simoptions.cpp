/*
 * Turns tarviks-sim's command line into an Options value, using long options only. parseOptions
 * walks the arguments with getopt_long and checks each numeric value with parseUnsigned against
 * that option's upper bound. It stores the result into the simulator settings or the pacing and
 * output fields, and a later repeat of an option overwrites the earlier one. A bad value, an
 * unknown option or a leftover argument makes it return false after a message, while --help and
 * --version print and end the process at once.
 */
#include "tools/simoptions.h"

#include "ormelinversion.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <getopt.h>

namespace tarviks {
namespace {

// Accepts only plain decimal digits, taken as a whole. A sign is refused up front because strtoull
// would otherwise take "-1" as a huge value, trailing text leaves end short of the terminator, and
// overflow sets errno. value is written only on success. Example: "65536" with max 0xFFFF parses,
// but is refused as above max.
bool parseUnsigned(const char *text, uint64_t max, uint64_t &value)
{
    if (!text || !*text || *text == '-' || *text == '+')
        return false;
    // errno must be cleared first, since strtoull only sets it on error and a stale value would
    // reject a good number.
    errno = 0;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || v > max)
        return false;
    value = v;
    return true;
}

} // namespace

void usage(FILE *to)
{
    std::fputs(
        "usage: tarviks-sim [options]\n"
        "Stands in for the Tarviks display controller on a pseudo-terminal; the first line of\n"
        "output is 'port: <path>' of the port to open.\n"
        "  --resolution WxH   connection-check answer (default 320x240)\n"
        "  --shifted          answer the connection check as FF FF W H ...\n"
        "  --protect          flash write-protected: uploads and erase refused\n"
        "  --capacity BYTES   refuse an upload that would store more than BYTES in all\n"
        "  --silent           never answer\n"
        "  --delay MS|MIN-MAX wait before each answer (random within MIN-MAX)\n"
        "  --seed N           seed of every random choice (default: random)\n"
        "  --chunk N          send answers in pieces of N bytes, 3 ms apart\n"
        "  --noise            1..5 random bytes (never FF) before each answer\n"
        "  --garbage          answer every frame with random non-reply bytes only\n"
        "  --baud RATE        read at the pace of RATE baud, 11 bits a byte (default 250000,\n"
        "                     0 = as fast as possible)\n"
        "  --bridge           take every byte as soon as it is written, as a buffering adapter\n"
        "                     or a network serial bridge does, and handle them at --baud\n"
        "  --idle-reset MS    forget a partial frame or payload after MS of silence (default off)\n"
        "  --stop-after BYTES take BYTES bytes of the line in all, then none: a far end that\n"
        "                     stopped reading (what it has read is still answered)\n"
        "  --log FILE         log every frame, payload and answer, a line each, stamped with\n"
        "                     CLOCK_MONOTONIC seconds\n"
        "  --dump DIR         keep DIR/<n>.bin, DIR/<n>.png and DIR/table.txt up to date\n"
        "  --link PATH        symbolic link PATH to the port, removed at exit\n"
        "  --version          the simulator's version\n"
        "  --help             this text\n"
        "\n"
        "Exit codes:\n"
        "    0  stopped by SIGTERM, SIGINT or SIGHUP, the link removed\n"
        "    1  the pseudo-terminal, the log, the dump directory or the link could not be made\n"
        "    2  wrong options\n",
        to);
}

bool parseOptions(int argc, char **argv, Options &o)
{
    // Codes start at 1000 so that none can equal a character getopt_long returns, such as '?' for
    // an unknown option. The order must match longOptions entry for entry, because the bad-value
    // message finds the option's name at index c - kResolution.
    enum {
        kResolution = 1000,
        kShifted,
        kProtect,
        kCapacity,
        kSilent,
        kDelay,
        kSeed,
        kChunk,
        kNoise,
        kGarbage,
        kBaud,
        kBridge,
        kIdleReset,
        kStopAfter,
        kLog,
        kDump,
        kLink,
        kHelp,
        kVersion
    };
    static const option longOptions[] = { { "resolution", required_argument, nullptr, kResolution },
        { "shifted", no_argument, nullptr, kShifted },
        { "protect", no_argument, nullptr, kProtect },
        { "capacity", required_argument, nullptr, kCapacity },
        { "silent", no_argument, nullptr, kSilent },
        { "delay", required_argument, nullptr, kDelay },
        { "seed", required_argument, nullptr, kSeed },
        { "chunk", required_argument, nullptr, kChunk }, { "noise", no_argument, nullptr, kNoise },
        { "garbage", no_argument, nullptr, kGarbage },
        { "baud", required_argument, nullptr, kBaud }, { "bridge", no_argument, nullptr, kBridge },
        { "idle-reset", required_argument, nullptr, kIdleReset },
        { "stop-after", required_argument, nullptr, kStopAfter },
        { "log", required_argument, nullptr, kLog }, { "dump", required_argument, nullptr, kDump },
        { "link", required_argument, nullptr, kLink }, { "help", no_argument, nullptr, kHelp },
        { "version", no_argument, nullptr, kVersion }, { nullptr, 0, nullptr, 0 } };

    int c;
    // The empty short-option string means only the long forms are recognised. An unknown option or
    // a missing argument comes back as '?' and reaches default.
    while ((c = getopt_long(argc, argv, "", longOptions, nullptr)) != -1) {
        // optarg is null for options without an argument, so arg is empty there and the message
        // below can still print it.
        const std::string arg = optarg ? optarg : "";
        uint64_t a = 0, b = 0;
        bool ok = true;
        switch (c) {
        case kResolution: {
            // "320x240" splits at the first 'x' into "320" and "240", and each side must be
            // 0..65535, the range of the 16-bit dimensions. A missing 'x' fails before either side
            // is parsed.
            const auto x = arg.find('x');
            ok = x != std::string::npos && parseUnsigned(arg.substr(0, x).c_str(), 0xFFFF, a)
                && parseUnsigned(arg.substr(x + 1).c_str(), 0xFFFF, b);
            o.sim.firstDimension = uint16_t(a);
            o.sim.secondDimension = uint16_t(b);
            break;
        }
        case kShifted:
            o.sim.shifted = true;
            break;
        case kProtect:
            o.sim.writeProtected = true;
            break;
        case kCapacity:
            ok = parseUnsigned(optarg, UINT64_MAX, a);
            o.sim.capacity = a;
            break;
        case kSilent:
            o.silent = true;
            break;
        case kDelay: {
            // "250" gives a fixed delay with min and max both 250, and "100-300" gives a range
            // that is refused when the first bound exceeds the second. Each bound is at most
            // 3,600,000 ms, one hour. "-5" splits into an empty left side and is refused.
            const auto dash = arg.find('-');
            if (dash == std::string::npos) {
                ok = parseUnsigned(optarg, 3600000, a);
                b = a;
            } else {
                ok = parseUnsigned(arg.substr(0, dash).c_str(), 3600000, a)
                    && parseUnsigned(arg.substr(dash + 1).c_str(), 3600000, b) && a <= b;
            }
            o.delayMinMs = int64_t(a);
            o.delayMaxMs = int64_t(b);
            break;
        }
        case kSeed:
            ok = parseUnsigned(optarg, UINT64_MAX, a);
            o.seed = a;
            break;
        case kChunk:
            // A chunk of 0 is refused here, so a given --chunk is always 1 to 1,048,576 bytes, and
            // the field stays 0 only when the option is absent.
            ok = parseUnsigned(optarg, 1u << 20, a) && a > 0;
            o.chunk = std::size_t(a);
            break;
        case kNoise:
            o.noise = true;
            break;
        case kGarbage:
            o.garbage = true;
            break;
        case kBaud:
            // 0 is accepted and, per the usage text, means reading as fast as possible.
            ok = parseUnsigned(optarg, 100000000, a);
            o.baud = unsigned(a);
            break;
        case kBridge:
            o.bridge = true;
            break;
        case kIdleReset:
            ok = parseUnsigned(optarg, 3600000, a);
            o.idleResetMs = int64_t(a);
            break;
        case kStopAfter:
            ok = parseUnsigned(optarg, UINT64_MAX, a);
            o.stopAfter = a;
            break;
        case kLog:
            o.logPath = arg;
            break;
        case kDump:
            o.dumpDir = arg;
            break;
        case kLink:
            o.linkPath = arg;
            break;
        case kHelp:
            usage(stdout);
            // exit ends the process, so these cases need no break.
            std::exit(0);
        case kVersion:
            std::fputs("tarviks-sim " ORMELIN_VERSION "\n", stdout);
            std::exit(0);
        default:
            return false;
        }
        if (!ok) {
            std::fprintf(stderr, "tarviks-sim: bad value for --%s: %s\n",
                longOptions[c - kResolution].name, arg.c_str());
            return false;
        }
    }
    // Whatever getopt_long leaves from optind on is not an option, and the simulator takes no
    // positional arguments.
    if (optind < argc) {
        std::fprintf(stderr, "tarviks-sim: unexpected argument %s\n", argv[optind]);
        return false;
    }
    return true;
}

} // namespace tarviks
