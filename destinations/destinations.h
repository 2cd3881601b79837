// Save destinations: the current destination folder, the remembered list of
// folders (control 1060 of the main window) with its two settings files, and
// the destination window "NORMAL3" in which a new folder is entered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/types.h"

// The current destination folder; every save writes into it.
extern std::string glHozonSakiPath;

// Settings files, relative to the current directory.
constexpr const char* kSettingsFolder = "個人設定";
constexpr const char* kHozonSakiListFile = "個人設定/保存先指定.txt";
constexpr const char* kHozonSakiSelFile = "個人設定/選択保存先.txt";

// Control numbers of the destination window.
constexpr int32_t IDC_HOZON_OK = 1000;
constexpr int32_t IDC_HOZON_DESKTOP = 1009;
constexpr int32_t IDC_HOZON_HINT = 1014;
constexpr int32_t IDC_HOZON_PATH = 1050;

// Destination window size (the lead creates it hidden with this class).
constexpr const char* kHozonWndClass = "NORMAL3";
constexpr const char* kHozonWndTitle = "HozonFolderPath";
constexpr int32_t kHozonWndWidth = 722;
constexpr int32_t kHozonWndHeight = 121;

// True when a probe file F + "/TEST.txt" could be written.  An existing
// TEST.txt is opened without truncation and left as it was.  A folder that is
// not an absolute path fails.
bool HozonSakiTest(std::string_view folder);
// Makes sure glHozonSakiPath is usable, falling back to the desktop folder.
// False when neither can be used ("保存先を指定してください。" was shown).
bool HozonSakiCheck();

// Post-create step of the main window: list, selection, usable destination.
void DestinationsStartupLoad();
// Shutdown: writes the list and the selected entry.
void DestinationsSaveAtExit();

// The list control 1060 of the main window.
WindowId HozonSakiList();
// Adds a folder as a new entry (duplicates kept, nothing selected); an empty
// text is not added, so the list file always reads back the same entries.
void HozonSakiListAdd(std::string_view folder);
// Selects the entry that is exactly the folder, else the first whose text
// begins with it (case-insensitive, from the second entry round to the
// first); the empty text selects nothing.
void HozonSakiListSelect(std::string_view folder);

// Control 1060 (LBN_SELCHANGE) and button 1061.
void HozonSakiListSelChange();
void HozonSakiListDelete();

// Destination window; its procedure keeps its own handle here.
extern WindowId HozonWnd;
intptr_t HozonWndProc(WindowId window, uint32_t message, uintptr_t wparam, intptr_t lparam);
// Shows the destination window; before it exists, remembers to show it.
void ShowHozonWindow();
// Called right after the destination window has been created.
void HozonWndShowIfPending();

// Folder part of an absolute path, with its trailing '/': "/a/b/c.avi" gives
// "/a/b/", "/c.avi" gives "/".  A path that is not absolute gives "".
std::string PathFolderPart(std::string_view path);

// Text files.
// The whole file as bytes; false when it cannot be opened or is no regular
// file (a FIFO or device reads as missing).  A failed read gives true with no bytes.
bool FileReadAll(std::string_view path, std::string& bytes);
// Line n (from 0) of a text file, control bytes dropped; dest is left as it
// was when the file cannot be opened.
void FileReadLine(std::string& dest, std::string_view path, uint32_t line);
// Replaces the file with text, whole or not at all: on any failure (full
// disk, no folder, a FIFO or device of that name) the old file stays as it
// was.  Returns the bytes written, 0 on failure.
size_t FileWriteText(std::string_view path, std::string_view text);
// As FileWriteText, with a message on failure.
size_t FileWriteMy2(std::string_view path, const char* data, size_t length);

// List boxes backed by a text file of CR LF terminated lines.
void ListBoxLoadFromFile(WindowId list, std::string_view path);
void ListBoxSaveToFile(WindowId list, std::string_view path);
std::string ListBoxGetSelText(WindowId list); // "" when nothing is selected

// A settings file's text as UTF-8, line by line: a valid UTF-8 line stays,
// another is read as CP932 (files of older installs) when it is CP932
// throughout, else its bytes stay as they are (a folder name need not be
// UTF-8).  No line is dropped.
std::string SettingsTextToUtf8(std::string_view bytes);
// The bytes a line of text was read from, so that a line the user did not
// change is written back as it was: its CP932 bytes when it came from CP932.
std::string SettingsLineAsRead(std::string_view text);
