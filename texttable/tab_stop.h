// The tab stop width: how many columns a tab stands for, 1 to 32.
//
// Sources, first that yields a value wins: the variables TABWIDTH, TS and
// VIM_TABSTOP (a positive integer); the nearest .editorconfig from the working
// directory upwards, the root's own file excepted (tab_width, or indent_size
// other than "tab", in a section "*" or one naming a .go/.py/.js/.ts/.java/.rs
// pattern); 4 when the working directory holds a common project file or a
// source file of those languages; TERM (2 for vt52, 8 for xterm, screen,
// tmux, linux, ansi, rxvt); else 8.  Values above 32 are capped at 32.
//
// Reading those files costs a directory walk, so a TabStop consults its
// sources only when its width is first asked for, which the measure does only
// for a text that holds a tab.  An .editorconfig is read only when it is a
// regular file (after links): a FIFO, device, socket or directory of that
// name is passed over as if there were none, without blocking, and the walk
// goes on upwards.  Of a file only the first 1 MiB is read, as if it ended
// there, and of all the files on the walk 2 MiB in all: the file that spends
// the last of it is taken to end there too, and no file above it is opened.
// An editor's settings take a few hundred bytes, so only files padded on
// purpose ever meet that bound; without it a deep tree with a large file in
// every folder would hold the table up for seconds.  Unreadable files and
// directories are passed over too; nothing here fails or reports.  The
// project files count by their names alone, whatever their type.
//
// Thread safety: ComputeTabStopWidth is safe from any thread.  A TabStop is
// decided exactly once, by its first caller, while later callers wait.
#ifndef ORVANEL_TEXTTABLE_TAB_STOP_H_
#define ORVANEL_TEXTTABLE_TAB_STOP_H_

#include <filesystem>
#include <functional>
#include <mutex>

#include "texttable/environment.h"

namespace orvanel::texttable {

// The tab stop width for an environment and a working directory, read now.
// An empty cwd skips the two file sources.
int ComputeTabStopWidth(const EnvLookup& env, const std::filesystem::path& cwd);

// Opens a file for reading as open(2) does: a descriptor the caller then
// owns and closes, or -1.
using OpenForReading = std::function<int(const std::filesystem::path& file)>;

// ComputeTabStopWidth with each .editorconfig opened by `open_file`, so that
// a test can serve the files and count what the walk reads of them.
int ComputeTabStopWidth(const EnvLookup& env, const std::filesystem::path& cwd,
                        const OpenForReading& open_file);

// A tab stop width decided at first use.
class TabStop {
 public:
  // Decided by ComputeTabStopWidth from `env` and the directory `cwd` gives at
  // the moment of the first Width().
  TabStop(EnvLookup env, WorkingDirectory cwd);

  // A width known in advance; nothing is read.  REQUIRES: 1 <= width <= 32.
  explicit TabStop(int width);

  TabStop(const TabStop&) = delete;
  TabStop& operator=(const TabStop&) = delete;

  int Width() const;

 private:
  EnvLookup env_;
  WorkingDirectory cwd_;
  mutable std::once_flag once_;
  mutable int width_ = 8;
};

}  // namespace orvanel::texttable

#endif  // ORVANEL_TEXTTABLE_TAB_STOP_H_
