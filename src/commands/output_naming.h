#pragma once
// The output file name of a converted image and the first free path for it.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace tessary::commands {

struct NameValues {
  std::string stem;
  std::uint32_t color_count = 0;
  std::uint32_t scale_factor = 0;
  std::uint32_t grid_size = 0;
};

// Replaces, in this order and each on the result of the previous step, every "{original}" by the stem,
// "{colors}" by the colour count, "{scale}" by the factor and "x", "{grid}" by the grid size and "px".
std::string render_output_name(const std::string& filename_template, const NameValues& values);

// Nothing, or the failure reason when the rendered name would not stay one file name inside the output
// folder: it holds a path separator or a NUL byte. (".png" is added to every name, so an empty name,
// "." or ".." still names a file of the folder itself.)
Status<std::string> check_output_name(const std::string& name);

// The input's stem for "{original}": "output" when the path has no file name or the stem is not UTF-8.
std::string stem_for_output(const std::string& input_path);

// `folder`/NAME.png, or the first of NAME(1).png, NAME(2).png, ... that the file system reports nothing
// for (a folder or anything else under the name makes it taken). `counter` 0 is NAME.png itself.
std::string unique_output_path(const std::string& folder, const std::string& name, int first_counter = 0);
std::string output_candidate(const std::string& folder, const std::string& name, int counter);

// The counters one job has given out, by output folder and name. The next search for the same name
// starts from the last one given instead of from the name itself, so a job that writes many files
// under one name checks each candidate once; as long as nothing else changes the folder during the job
// this gives the same names as a search from the start.
class OutputNameCounters {
 public:
  int first_counter(const std::string& folder, const std::string& name) const;
  void given(const std::string& folder, const std::string& name, int counter);

 private:
  std::map<std::pair<std::string, std::string>, int> last_;
};

// Writes the bytes under the first free name, as unique_output_path picks it (from the job's last
// counter for the name when `counters` is given). The bytes go to a new hidden file in the folder
// (".tessary-" and random letters, a name the naming never picks) first, which is then given the
// chosen name by a call that refuses a name already taken, trying the next name when it is; so a file
// under an output name is complete even when the program is killed during the write, and nothing that
// appears under the name in the meantime (or a dangling link) is ever overwritten. Where the folder cannot hold that
// file, the output is created exclusively under its name and written there. On every failure the
// hidden file is removed, and so is a part-written output. The error is the system's description.
tessary::Result<std::string, std::string> write_to_free_output_path(const std::string& folder, const std::string& name,
                                                                    const std::vector<std::uint8_t>& bytes,
                                                                    OutputNameCounters* counters = nullptr);

// For tests: called once the output's file is open, before its bytes are written.
using OutputWriteHook = void (*)();
void set_output_write_hook(OutputWriteHook hook);

}  // namespace tessary::commands
