#pragma once
// kit-internal: the places another program drags over a view, read from the
// head of the list it offers (`text/uri-list`). The toolkit fetches such a
// list whole, on the main thread, as the drag enters: a folder's worth of
// files is megabytes, handed over in pieces while the program stands still.
// Here the dragging program is asked for the list's first kDraggedListBytes
// only, on a thread of its own, and the answer comes back to the event
// loop. Main thread only, but for readPlaces (any thread).
#include <cstddef>
#include <functional>
#include <optional>

#include "kit/ui/View.h"

namespace kit::qt {

// How much of a drag's list of places is looked at: another program's list
// runs as long as it likes (hundreds of thousands of files), and a view
// takes the first file it names. Entries past these, or cut by the bytes'
// bound, are neither split off nor converted.
inline constexpr size_t kDraggedEntries = 16;
inline constexpr size_t kDraggedListBytes = 64 * 1024;

// The places in the first `n` bytes of a list (at most kDraggedListBytes of
// them are read); `whole` when those are all of it.
void readPlaces(const char* bytes, size_t n, bool whole, DraggingInfo& info);

// Whether the drags of other programs reach us over the X server, their
// lists to be asked for (not on the offscreen platform of the tests, where
// every drag is this process's own, its data at hand).
bool dragsComeOverX();

// Notes the times the dragging program gives with its moves and its drop:
// it answers a question about its list for those times only. Called before
// the first drag can enter; later calls do nothing.
void watchDragTimes();

// Asks the program dragging over us for the head of its list, for the time
// of its last move or, `atDrop`, of its drop. `done` runs on the main
// thread, from the event loop, with the places, or with none when the
// program did not hand them over in time; not when the way out begins first.
// A drop that comes while a list is asked for is held back, as the event it
// is, until the answers are in and `done` has run: the toolkit tells the
// dragging program the drop is done as soon as the drop's handlers return,
// and the program then lets its list go.
void fetchDraggedPlaces(bool atDrop, std::function<void(std::optional<DraggingInfo>)> done);
// Whether a drop is held back for the answer now awaited.
bool dropHeld();

}  // namespace kit::qt
