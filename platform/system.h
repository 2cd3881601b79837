// Kernel and shell services: screen metrics, folders, files, mappings,
// the single-instance lock, time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

// Backend choice; made once, before anything else is called.
enum class Backend { Real, Headless };
struct PlatformOptions {
    Backend backend = Backend::Real;
    // Headless only: what the screen and devices look like.
    int32_t screenWidth = 1920;   // virtual-screen width
    Rect workArea{0, 0, 1920, 1040};
    int32_t audioOutputs = 1;
    int32_t audioInputs = 1;
    // Sound devices and wave output through SDL (as SDL_AUDIODRIVER picks),
    // in place of the two counts above and the clock sink.
    bool sdlSound = false;
    std::string desktopFolder;    // "" = the desktop cannot be determined
    std::string lockFolder;       // where the single-instance lock lives; "" = per-user runtime folder
};
void PlatformInit(const PlatformOptions& options);
void PlatformShutdown();
Backend PlatformBackend();

// Screen.
int32_t VirtualScreenWidth();
Rect WorkArea(); // of the primary screen

// The user's desktop folder; false when it cannot be determined (does not exist).
bool DesktopFolder(std::string& out);

// Single-instance lock of the given name, held until the process ends.
// False when another process holds it.
bool AcquireInstanceLock(std::string_view name);
// PlatformInit sets this from PlatformOptions::lockFolder.
void SetInstanceLockFolder(std::string_view folder);
// Where the lock lives: a folder only this user can write; "" when there is none.
std::string InstanceFolder();

// Current directory and files; paths are UTF-8.
std::string CurrentDirectory();
bool CreateFolder(std::string_view path);  // false when it could not be made or exists
bool RemoveFolder(std::string_view path);  // fails while not empty
bool DeleteFilePath(std::string_view path); // false when missing or a folder; a link goes, not its target
bool FileExists(std::string_view path);
bool IsFolder(std::string_view path);
bool IsSymbolicLink(std::string_view path); // the name itself, not what it points to
// The part of a path after its last "/" (all of it when there is none).
std::string PathFindFileName(std::string_view path);
// Names of the entries of a folder, without "." and ".."; false when it cannot be listed.
bool ListFolder(std::string_view path, std::vector<std::string>& names);

// Moves a file; across file systems it is copied and the source removed.
// Never replaces a file that exists; the file is on the disk, under its new
// name, before it returns true.  False when it did not arrive (a partial copy
// is removed).
bool MoveFileCopyAllowed(std::string_view from, std::string_view to);
// Size of a file from its directory entry; -1 when it does not exist.
int64_t FileSizeOf(std::string_view path);
// Bytes a new file in `folder` may still take; -1 when it cannot be told.
int64_t FolderFreeBytes(std::string_view folder);
// Test seam: FolderFreeBytes answers `bytes` for every folder (-1 = the truth).
void SetFolderFreeBytes(int64_t bytes);

// Which file a name holds, so that a file is removed only while its name
// still holds it.  The name itself: a link is not followed.
struct FileId {
    uint64_t device = 0;
    uint64_t inode = 0;
};
bool FileIdOf(std::string_view path, FileId& id);
bool DeleteFileIfSame(std::string_view path, const FileId& id);

// One line on standard error for a system call that failed: the call, the
// path it was given and the system's text for errno (which is kept).
void LogSystemFailure(std::string_view call, std::string_view path);

// Files the program writes.  Every write goes through these, so that a full
// disk (or the test seam below) is seen at the write that meets it.
// An output is written without a name (or under a hidden temporary name in
// its folder) and appears under its own name only whole: the commit puts it
// on the disk, links it into place, never over a file that exists, and puts
// the folder on the disk.  A process killed while writing leaves nothing
// under the name, at most a temporary file that RemoveAbandonedOutputs clears.
struct OutFile {
    int fd = -1;
    std::string path; // the name it gets
    std::string temp; // its temporary name, "" when it has none
};
// False when the file cannot be made, or a file of that name exists.
bool OutFileCreate(OutFile& f, std::string_view path);
bool OutFileWrite(OutFile& f, const void* data, size_t n);
// False when the file did not reach the disk or the name is taken: nothing
// of it is left then.
bool OutFileCommit(OutFile& f);
// Drops the file unnamed; nothing of it is left.
void OutFileAbandon(OutFile& f);
// Removes the temporary files of outputs that were never committed from the
// folder: only names of the outputs' own pattern, and only while no process
// is writing them.
void RemoveAbandonedOutputs(std::string_view folder);
// Test seam: outputs get a hidden temporary name even where the file system
// can make files without a name.
void SetNamedTemporaries(bool on);
// The same for a descriptor of the platform's own code.
bool FdWriteAll(int fd, const void* data, size_t n);
bool FdWriteAllAt(int fd, uint64_t offset, const void* data, size_t n);
// Test seam: after `bytes` more bytes, writes and reservations fail as on a
// full disk (ENOSPC).  -1 = no limit.
void SetWriteBudget(int64_t bytes);
// Takes n bytes from the budget; false (errno = ENOSPC) when it is spent.
bool WriteBudgetTake(uint64_t n);

// File mappings.  A mapping is a file (or, with no file, anonymous memory)
// of a fixed size mapped read/write.  A file's blocks are reserved when it is
// made or grows, so that stores through a view never meet a full disk.
struct Mapping {
    int fd = -1;            // backing file, -1 when anonymous or closed
    void* view = nullptr;   // the view (whole mapping or a window), nullptr when not mapped
    uint64_t size = 0;
    uint64_t viewOffset = 0; // where the view starts in the mapping
    uint64_t viewBytes = 0;  // its length
};
// Creates the file anew (truncating), grows it zero-filled to size with its
// blocks reserved and keeps it open.  Returns false when the file cannot be
// made or its blocks cannot be reserved (it is then removed); `m` is then left empty.
bool MappingCreateFile(Mapping& m, std::string_view path, uint64_t size);
// Anonymous memory of the given size (used when the file cannot be made).
void MappingCreateAnonymous(Mapping& m, uint64_t size);
bool MappingMapView(Mapping& m);
// Maps bytes [offset, offset + bytes) of a file mapping as the view (any
// offset; the view points at `offset`).  Drops any previous view.
bool MappingMapWindow(Mapping& m, uint64_t offset, uint64_t bytes);
bool MappingUnmapView(Mapping& m);
// Gives a file mapping a new size: growing reserves the new blocks, shrinking
// truncates the file (the view is dropped first).
bool MappingResizeFile(Mapping& m, uint64_t size);
bool MappingCloseFile(Mapping& m);
uint32_t AllocationGranularity();

// Time.
uint32_t TickCount(); // milliseconds of a steady clock
void SleepMs(uint32_t ms);
