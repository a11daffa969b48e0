// The probe's terminal reports.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "server/probe/records/GroundingReportPayload.h"
#include "server/probe/records/OrlanzaDiagnostics.h"
#include "server/probe/records/Trace.h"

namespace server::probe {

// Turns what the probe reads from Quib into lines for a developer at a
// terminal. Every report writes whole lines (built in memory, then written
// with one line feed) to the stream it is given; the subcommands pass
// standard output.
//
// Shared rules of every report: numbers use printf-style fixed-point
// conversions in the C locale; a share is printed as a percentage followed
// by "%"; a missing number is "–" and a missing token text "·"; table
// columns are fitted to widths counted in user-perceived characters; lists
// keep their order unless a stable sort is stated.
//
// Stateless; safe from any thread as long as the streams differ.
class Render {
 public:
  Render() = delete;

  // The value widened to double and written with "%.<digits>f".
  static std::string f(float value, int digits);
  // The same with "%+.<digits>f": the sign always written.
  static std::string signedFixed(float value, int digits);
  // f(value × 100, digits), the product taken in float.
  static std::string pct(float value, int digits);
  // A double written with "%.<digits>f".
  static std::string fixed(double value, int digits);
  // `text` made exactly `width` user-perceived characters wide: padded with
  // spaces on the right, or cut.
  static std::string fit(std::string_view text, std::size_t width);
  // "·" for no text; otherwise the text in double quotes, each line feed
  // written as backslash and "n".
  static std::string tok(const std::optional<std::string>& text);

  // An empty line, then "── <title> " and "─" up to 74 characters.
  static void rule(std::ostream& out, std::string_view title);

  // The report of a turn's Orlanza object.
  static void orlanza(std::ostream& out, const OrlanzaDiagnostics& diagnostics);

  // The per-step impact report of at most `steps` steps, then the heatmap
  // of the first 50 steps in at most 16 columns.
  static void trace(std::ostream& out, const Trace& trace, std::size_t steps);

  // Where Orlanza acted: how each of the first `rows` steps moved the
  // probability of the (at most `columns`) mask tokens it moved most.
  // Prints nothing when there is nothing to show.
  static void heatmap(std::ostream& out, const Trace& trace, std::size_t columns, std::size_t rows);

  // What the context did to the answer, with at most `steps` token rows.
  static void grounding(std::ostream& out, const Trace::Grounding& grounding, std::size_t steps);

  // The owner's grounding report over time.
  static void report(std::ostream& out, const GroundingReportPayload& payload);
};

}  // namespace server::probe
