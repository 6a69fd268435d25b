#pragma once
// Which playlist entry is current. CurrentIndex alone cannot tell: YouTube
// audio and video are opened directly, without entering CurrentPlaylist, and
// while they play CurrentIndex still names the entry that played before. A
// bookmark, a resume position, the source text or a "current file" filter
// taken from that entry would name the wrong item.
//
// The open operations report every item they are asked to open; the entry at
// CurrentIndex is current only while it is that item (or before anything was
// opened, e.g. a playlist restored at start-up). UI thread only.
#include <functional>
#include <string>

// Called by the open operations (OpenFile, OpenUrl and the video opens) with
// the item exactly as they were given it, before they try to open it, so a
// failed open of an entry still leaves that entry current.
void NoteOpenRequest(const std::wstring& item);

// The entry of CurrentPlaylist at CurrentIndex when CurrentIndex names one
// and it is the item last asked to open; null otherwise. The pointer is valid
// until CurrentPlaylist changes.
const std::wstring* GetCurrentEntry();

// The item last asked to open (empty before the first open).
const std::wstring& LastOpenRequest();

// An item opened outside the playlist as the user knows it: the address they
// chose (a YouTube watch address, where the player may open a cached copy),
// the title the list showed, and how to play it again (Repeat track).
struct OutsideItem {
    std::wstring address;
    std::wstring title;
    std::function<void()> playAgain;
};
// Given by the opener just before it asks to open `item` (a path or an
// address) for such an item: the open request for `item`, and every later
// one for the same item, stand for `described`, until an open request for
// anything else.
void DescribeItemToOpen(const std::wstring& item, OutsideItem described);
// The outside item the last open request stands for; null when it is none
// (a playlist entry, or nothing opened yet).
const OutsideItem* OpenedOutsideItem();
// What plays, or played last, as key 0 and the window title name it: the
// current playlist entry (GetCurrentEntry), else the address of the outside
// item the last open request stands for; null when neither is there. Valid
// until the next open request or playlist change.
const std::wstring* PlayingSource();

// Counts the open requests, so work that opens an item later (a download
// that plays when done) can tell whether the user opened something since.
unsigned OpenRequestSerial();
// The serial of the last open request alone (a stop does not change it).
unsigned LastOpenRequestSerial();

// Stop: like an open request, it makes work that would open an item later
// stale (the serial counts it too).
void NoteStopRequest();

// Called after every open and stop request, so work waiting to open an item
// later can give up at once. One listener; UI thread.
void SetOpenRequestListener(void (*listener)());
