// zelkamedit-batch-words: runs the editor on the headless backend and drives
// it with words, one after the other, as a user would (zelkamedit-batch
// hands every command line but `info` to it).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "export/export.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "platform/window.h"
#include "tools/batch/batch.h"

namespace {
// Defaults for a run without options. Script words and command-line words share one list, in the
// order they were given.
struct Options {
    std::string workdir = ".";
    int32_t screenWidth = 1920;
    std::string desktop;  // "" = <workdir>/Desktop
    bool noDesktop = false;
    int32_t audioOutputs = 1;
    int32_t audioInputs = 1;
    bool sdlSound = false;
    bool stay = false;
    bool namedTemporaries = false;
    bool noVerify = false; // over the personal setting
    int answer = IDOK;
    std::vector<std::string> words;
};

int Usage() {
    std::fprintf(stderr,
                 "usage: zelkamedit-batch info FILE\n"
                 "       zelkamedit-batch [--workdir DIR] [--screen-width W] [--desktop DIR|--no-desktop]\n"
                 "                        [--audio-outputs N] [--audio-inputs N] [--sdl-sound] [--answer ok|cancel|yes|no]\n"
                 "                        [--stay] [--named-temporaries] [--no-verify] [--script FILE] WORD...\n");
    return 2;
}

// Any text other than the three tested here, misspellings included, counts as ok.
int AnswerCode(const std::string& s) {
    if (s == "cancel") return IDCANCEL;
    if (s == "yes") return IDYES;
    if (s == "no") return IDNO;
    return IDOK;
}

// One script line: words separated by blanks, "double quotes" keep blanks.
void SplitLine(const std::string& line, std::vector<std::string>& out) {
    std::string cur;
    // The flag any tells an empty quoted word from a mere gap: "" yields an empty word, while
    // several blanks in a row yield none. Quotes may also open inside a word, so a"b c"d becomes
    // the single word ab cd.
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (any) out.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
            any = true;
        }
    }
    if (any) out.push_back(cur);
}

bool ReadScript(const std::string& path, std::vector<std::string>& words) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        // A comment needs its # in the first column; after leading blanks it is read as a word.
        if (!line.empty() && line[0] == '#') continue;
        SplitLine(line, words);
        // Marks the end of each script line, blank ones too, so line boundaries survive in the
        // flat word list.
        words.push_back("--");
    }
    return true;
}

// False means a missing option value or an unreadable script; main then prints the usage and exits
// with 2.
bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the following argument whatever it looks like, even another option, and moves i
        // past it so the loop does not read it again.
        auto next = [&](std::string& v) {
            if (i + 1 >= argc) return false;
            v = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--workdir") {
            if (!next(o.workdir)) return false;
        } else if (a == "--screen-width") {
            if (!next(v)) return false;
            // Text that is not a number becomes 0 here, without an error.
            o.screenWidth = std::atoi(v.c_str());
        } else if (a == "--desktop") {
            if (!next(o.desktop)) return false;
        } else if (a == "--no-desktop") {
            o.noDesktop = true;
        } else if (a == "--audio-outputs") {
            if (!next(v)) return false;
            o.audioOutputs = std::atoi(v.c_str());
        } else if (a == "--audio-inputs") {
            if (!next(v)) return false;
            o.audioInputs = std::atoi(v.c_str());
        } else if (a == "--no-verify") {
            o.noVerify = true;
        } else if (a == "--sdl-sound") {
            o.sdlSound = true;
        } else if (a == "--stay") {
            o.stay = true;
        } else if (a == "--named-temporaries") {
            o.namedTemporaries = true;
        } else if (a == "--answer") {
            if (!next(v)) return false;
            o.answer = AnswerCode(v);
        } else if (a == "--script") {
            if (!next(v) || !ReadScript(v, o.words)) return false;
        } else {
            // An unknown option lands here as well and is passed on as a word.
            o.words.push_back(a);
        }
    }
    return true;
}

// Order matters: a relative desktop must be made absolute before chdir changes what it is relative
// to. With --workdir w and --desktop d started in /a, the desktop is /a/d and not /a/w/d.
bool EnterWorkdir(Options& o) {
    // The desktop is named from where the driver was started, like the files.
    if (!o.desktop.empty() && o.desktop[0] != '/') o.desktop = CurrentDirectory() + "/" + o.desktop;
    CreateFolder(o.workdir);
    if (chdir(o.workdir.c_str()) != 0) {
        std::fprintf(stderr, "zelkamedit-batch: cannot enter %s\n", o.workdir.c_str());
        return false;
    }
    // Replaced by the absolute path, which stays right if the current directory changes later;
    // StartPlatform uses it as the lock folder.
    o.workdir = CurrentDirectory();
    if (o.noDesktop) return true;
    if (o.desktop.empty()) {
        // Just this default folder is created here; one named with --desktop is used as given.
        o.desktop = o.workdir + "/Desktop";
        CreateFolder(o.desktop);
    }
    return true;
}

void StartPlatform(const Options& o) {
    setenv("ZK_PRINT_BOXES", "1", 1);
    PlatformOptions p;
    p.backend = Backend::Headless;
    p.screenWidth = o.screenWidth;
    p.workArea = Rect{0, 0, o.screenWidth, 1040};
    p.audioOutputs = o.audioOutputs;
    p.audioInputs = o.audioInputs;
    p.sdlSound = o.sdlSound;
    p.desktopFolder = o.noDesktop ? std::string() : o.desktop;
    p.lockFolder = o.workdir;
    PlatformInit(p);
    SetNamedTemporaries(o.namedTemporaries);
    // Copied so that the handler holds its own value and does not depend on the lifetime of the
    // options.
    int answer = o.answer;
    SetMessageBoxAnswer([answer](const MessageBoxRecord& box) {
        // The low four bits of the flags hold the kind of box. An answer that does not fit the
        // kind falls back to the agreeing one: with --answer cancel a yes/no box gets yes, and
        // with --answer no an OK box gets ok.
        bool yesNo = (box.flags & 0xF) == MB_YESNO;
        if (yesNo) return answer == IDNO ? IDNO : IDYES;
        return answer == IDCANCEL ? IDCANCEL : IDOK;
    });
}
}

int main(int argc, char** argv) {
    Options o;
    if (!ParseOptions(argc, argv, o)) return Usage();
    // Must be read before EnterWorkdir changes the current directory, since file names in the
    // words are relative to this folder.
    std::string startFolder = CurrentDirectory();
    if (!EnterWorkdir(o)) return 2;
    StartPlatform(o);
    // A startup that returns false ends the run with exit code 0 and none of the words run.
    if (!AppStartup()) {
        PlatformShutdown();
        return 0;
    }
    // Set after AppStartup, so that the option has the last word over a value startup may have put
    // there.
    if (o.noVerify) glVerifySaves = false;
    PumpMessages();
    // For this run only: the settings file is left as it is.
    if (o.stay) glStayAfterSave = true;
    int code = BatchRunWords(o.words, startFolder);
    PlatformShutdown();
    return code;
}
