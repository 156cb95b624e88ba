// End-to-end harness: runs the real vexor-sim program and plays the host against it with the
// update session, over the pseudo-terminal the simulator prints, opened plainly.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "LineHandler.h"

namespace vexor::sim::e2e {

// How the host behaves. The default serves the whole update like the window does.
struct HostPlan {
  std::string imagePath;  // the image the host serves (the simulator's --image)
  std::string portPath;   // open this instead of the printed path (e.g. --link)
  bool openPort = true;   // false: never open the terminal
  bool sendPolls = true;  // false: open it and stay silent
  bool serve = true;      // false: poll, but never answer a line
  enum class Spoil {
    None,
    FlipByte,      // flip one data byte (HostRecord::corruptedIndex says which)
    BadEscape,     // begin the frame with DB 41
    DropLastByte,  // leave out the last data byte
    PollBefore,    // send a poll just before the frame, as a late timer tick would
  };
  Spoil spoil = Spoil::None;
  int spoilFrame = -1;         // the frame to spoil, counted from 0
  bool badPoll = false;        // the first poll is "PRAG" C0
  int hangUpAfterFrames = -1;  // close the port after sending this many frames
  int asks = 0;                // in test mode: send an ask, wait for its answer, repeat;
                               // then close the port
  int signal = 0;              // send this signal to the simulator once the host has
  int signalAfterLine = -1;    // handled its line number signalAfterLine (from 0)
  std::chrono::milliseconds pollInterval{100};
};

struct HostRecord {
  int exitStatus = -1;              // the simulator's, or -1 when it had to be killed
  std::string output;               // the simulator's whole stdout
  std::string errors;               // and its stderr
  std::string received;             // every byte the host read from the port
  std::vector<std::string> lines;   // device lines as the host's receiver assembles them
  std::vector<LineResult> results;  // Obrab's result for each line (when serving)
  int corruptedIndex = -1;          // Spoil::FlipByte: the data byte that was flipped
  bool sawHangUp = false;           // the port reported the simulator's hang-up
  bool hostEnded = false;           // the handler ended the program (an error report)

  std::string FirstLine() const;
  std::string FinalLine() const;
  std::size_t Count(LineOutcome outcome) const;
};

// Starts vexor-sim with `args`, plays the host by `plan`, waits for the simulator to exit.
HostRecord RunHost(const std::vector<std::string>& args, const HostPlan& plan);

}  // namespace vexor::sim::e2e
