// The memo control as the log pane uses it, shown and painting (offscreen):
// - 100 000 wrapped, coloured lines appended in batches of 200, each batch
//   painted: every batch's time (goal: at most 16 ms, a figure to watch), the
//   batches around line 1 000 beside those at line 100 000 (flat_ratio, goal
//   at most 1.5), and the whole run beside QPlainTextEdit::appendHtml of the
//   same lines in the same batches (ratio_total, goal at most 1.0);
// - the memory the lines take (kb_per_line at 100 000 lines, goal at most 2);
// - cutting 20 000 lines back to the newest 10 000 (goal: at most 300 ms),
//   beside clearing and appending the kept lines again;
// - one paint of 20 000 lines with the find bar open (goal: at most 16 ms, a
//   figure to watch);
// - the first letter typed into the find bar over 20 000 lines, until the
//   match is painted with its counter (goal: under 50 ms), beside
//   QPlainTextEdit::find of the same letter and its repaint;
// - 20 000 lines appended in batches of 200 with the find bar closed and
//   open: the median and the worst batch of each (goal: the worst at most
//   16 ms, the open bar's median as the closed one's), beside the median
//   batch of QPlainTextEdit;
// - the log pane's run of batches past its limit, cut back to the newest
//   half whenever a batch goes over it: the median and the worst batch with
//   the line it ended at, the first batch, and the worst batch that cut
//   (goal: at most 16 ms).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BenchMeasure.h"
#include "Drimble/DrimEdit.h"
#include "Drimble/DrimMemo.h"

namespace {

constexpr int kLines = 100000;
constexpr int kBatch = 200;
constexpr int kWidth = 600;
constexpr int kHeight = 400;

QApplication& App() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "bench_memo_control";
  static char* argv[] = {name, nullptr};
  // Never destroyed: taking the widgets' application down from the exit
  // handlers, after main, crashes inside Qt.
  static QApplication* app = [] {
    auto* a = new QApplication(argc, argv);
    // Qt reads the system's font configuration at the first text it meets.
    // The program's window has shown its texts long before its log pane gets
    // a batch, so the runs start with that done, not inside their first batch.
    QFontDatabase::families();
    return a;
  }();
  return *app;
}

// CPU time of this thread: a batch's own work, without the moments a busy
// machine gives the core to another process.
double CpuNow() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A tool-output line as the log pane gets it: coloured spans, long enough to
// wrap at the pane's width.
std::string LogLine(int I) {
  const std::string n = std::to_string(I);
  return "<font color=#808080>12:" + std::to_string(10 + I % 50) + ":" +
         std::to_string(10 + I % 49) + "</font> <font color=#D0D4D8>Compiling unit</font> <b>" +
         "lazpackage" + std::to_string(I % 300) + "</b> <font color=#2060A0>from catalog." +
         "example.org</font> with -O2 -gl -vewnhibq -Fu/home/user/.lazarus/lib/unit" + n + " (" +
         std::to_string(I % 97) + " files, line " + n + ")" +
         (I % 9 == 0 ? " <font color=#DA3633>warning: unused variable</font>" : "");
}

const std::vector<std::string>& Lines() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> out;
    out.reserve(kLines);
    for (int i = 0; i < kLines; ++i) out.push_back(LogLine(i));
    return out;
  }();
  return lines;
}

// Counts its paints, so a run whose repaints never reach the control shows.
class PaneMemo : public TDrimMemo {
 public:
  int Paints = 0;

 protected:
  void Paint(tk::Canvas& Target) override {
    ++Paints;
    TDrimMemo::Paint(Target);
  }
};

struct Pane {
  PaneMemo memo;
  Pane() {
    memo.SetBounds(0, 0, kWidth, kHeight);
    memo.SetWordWrap(true);
    memo.Borders().SetSide(0, 8);
    memo.Borders().SetSide(2, 8);
    memo.SetColor(tk::rgb(0x1E, 0x1E, 0x21));
    tk::Font f = memo.GetFont();
    f.FontColor = tk::rgb(0xD0, 0xD4, 0xD8);
    memo.SetFont(f);
    memo.show();
    QApplication::processEvents();
  }
  void Append(int From, int To) {
    memo.BeginUpdate();
    for (int i = From; i < To; ++i) memo.Append(Lines()[static_cast<size_t>(i)]);
    memo.EndUpdate();
    memo.Repaint();
  }
};

struct PeerPane {
  QPlainTextEdit edit;
  PeerPane() {
    edit.setReadOnly(true);
    edit.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit.resize(kWidth, kHeight);
    edit.show();
    QApplication::processEvents();
  }
  void Append(int From, int To) {
    for (int i = From; i < To; ++i)
      edit.appendHtml(QString::fromStdString(Lines()[static_cast<size_t>(i)]));
    edit.viewport()->repaint();
  }
};

// The batch times of one whole run, in milliseconds.
template <typename TPane>
std::vector<double> BatchTimes(TPane& P) {
  std::vector<double> out;
  out.reserve(kLines / kBatch);
  for (int at = 0; at < kLines; at += kBatch) {
    const double t = Now();
    P.Append(at, at + kBatch);
    out.push_back(1000 * (Now() - t));
  }
  return out;
}

// The median of the batches [From, From + Count).
double MedianOf(const std::vector<double>& Times, size_t From, size_t Count) {
  std::vector<double> part(Times.begin() + static_cast<long>(From),
                           Times.begin() + static_cast<long>(From + Count));
  std::nth_element(part.begin(), part.begin() + static_cast<long>(part.size() / 2), part.end());
  return part[part.size() / 2];
}

void BM_AppendBatches(benchmark::State& State) {
  App();
  Lines();
  for (auto _ : State) {
    double ours = 0, peer = 0, worst = 0, atFirst = 0, atLast = 0, perLine = 0;
    int worstAt = 0;
    {
      malloc_trim(0);
      const int64_t before = StatusKb("VmRSS:");
      Pane pane;
      const std::vector<double> t = BatchTimes(pane);
      malloc_trim(0);
      perLine = double(StatusKb("VmRSS:") - before) / kLines;
      for (size_t i = 0; i < t.size(); ++i) {
        ours += t[i];
        if (t[i] > worst) {
          worst = t[i];
          worstAt = static_cast<int>((i + 1) * kBatch);
        }
      }
      // Five batches ending at line 1 000 and the last five.
      atFirst = MedianOf(t, 0, 5);
      atLast = MedianOf(t, t.size() - 5, 5);
      if (pane.memo.ScrollY() < pane.memo.ContentHeight() - pane.memo.ClientHeight() - 2)
        State.SkipWithError("the view did not follow the end");
      if (pane.memo.Paints < kLines / kBatch) State.SkipWithError("the batches were not painted");
    }
    {
      PeerPane peerPane;
      for (double ms : BatchTimes(peerPane)) peer += ms;
    }
    State.counters["max_batch_ms"] = worst;
    State.counters["max_batch_at_line"] = worstAt;
    State.counters["batch_at_1k_ms"] = atFirst;
    State.counters["batch_at_100k_ms"] = atLast;
    State.counters["flat_ratio"] = atLast / atFirst;
    State.counters["ours_total_ms"] = ours;
    State.counters["peer_total_ms"] = peer;
    State.counters["ratio_total"] = ours / peer;
    State.counters["kb_per_line"] = perLine;
    std::printf(
        "append: max batch %.2f ms (ending at line %d), batch at 1k %.2f ms, at 100k %.2f ms (flat "
        "%.2f), total "
        "%.0f ms beside QPlainTextEdit %.0f ms (ratio %.2f), %.2f KB a line\n",
        worst, worstAt, atFirst, atLast, atLast / atFirst, ours, peer, ours / peer, perLine);
  }
}

void Fill(Pane& P, int Count) {
  for (int at = 0; at < Count; at += 1000) P.Append(at, at + 1000);
}

// A function of its own, so that a profiler can be pointed at the cut alone.
[[gnu::noinline]] void CutBack(Pane& P, int Count) {
  P.memo.BeginUpdate();
  P.memo.DeleteEntries(0, Count);
  P.memo.EndUpdate();
  P.memo.Repaint();
}

void BM_CutBack(benchmark::State& State) {
  App();
  for (auto _ : State) {
    Pane pane;
    Fill(pane, 20000);
    pane.memo.SetScrollY(pane.memo.ContentHeight() * 3 / 4);
    double t = Now();
    CutBack(pane, 10000);
    const double cut = 1000 * (Now() - t);
    // The same through clearing and appending the kept lines again.
    Pane other;
    Fill(other, 20000);
    t = Now();
    other.memo.BeginUpdate();
    other.memo.Clear();
    for (int i = 10000; i < 20000; ++i) other.memo.Append(Lines()[static_cast<size_t>(i)]);
    other.memo.EndUpdate();
    other.memo.Repaint();
    const double refill = 1000 * (Now() - t);
    State.counters["cut_ms"] = cut;
    State.counters["clear_refill_ms"] = refill;
    std::printf("cut back 20000 -> 10000: %.1f ms (clear and append again: %.1f ms)\n", cut,
                refill);
  }
}

void BM_PaintLongLog(benchmark::State& State) {
  App();
  Pane pane;
  Fill(pane, 20000);
  pane.memo.SetScrollY(pane.memo.ContentHeight() / 2);
  pane.memo.Repaint();
  double best = 1e30, worst = 0;
  const int paints = pane.memo.Paints;
  for (auto _ : State) {
    const double t = Now();
    pane.memo.Repaint();
    const double ms = 1000 * (Now() - t);
    best = std::min(best, ms);
    worst = std::max(worst, ms);
  }
  if (pane.memo.Paints - paints < int(State.iterations()))
    State.SkipWithError("the repaints did not reach the control");
  State.counters["paint_ms"] = best;
  State.counters["worst_paint_ms"] = worst;
  std::printf("paint of 20000 lines: %.2f ms (worst %.2f ms)\n", best, worst);
}

// The find bar open over a long log: the steady repaint, the first paint
// after a search (every line's text is read once), and the paint after a
// batch of new lines, whose counter has to count again.
void BM_PaintWithFindBar(benchmark::State& State) {
  App();
  Pane pane;
  Fill(pane, 20000);
  pane.memo.ShowFindBar();
  pane.memo.FindEdit()->SetText("lazpackage12");
  double t = Now();
  pane.memo.Repaint();
  const double first = 1000 * (Now() - t);
  double best = 1e30;
  const int paints = pane.memo.Paints;
  for (auto _ : State) {
    t = Now();
    pane.memo.Repaint();
    best = std::min(best, 1000 * (Now() - t));
  }
  if (pane.memo.Paints - paints < int(State.iterations()) || !pane.memo.GetFindBarVisible())
    State.SkipWithError("the find bar's paints did not happen");
  pane.memo.BeginUpdate();
  for (int i = 20000; i < 20000 + kBatch; ++i) pane.memo.Append(Lines()[static_cast<size_t>(i)]);
  pane.memo.EndUpdate();
  t = Now();
  pane.memo.Repaint();
  const double afterBatch = 1000 * (Now() - t);
  State.counters["paint_ms"] = best;
  State.counters["first_paint_ms"] = first;
  State.counters["paint_after_batch_ms"] = afterBatch;
  State.counters["counter"] =
      std::stod(pane.memo.FindCounter().substr(pane.memo.FindCounter().find('/') + 1));
  std::printf(
      "paint of 20000 lines with the find bar: %.2f ms (first after the search %.1f ms, after a "
      "batch %.1f ms; counter %s)\n",
      best, first, afterBatch, pane.memo.FindCounter().c_str());
}

// One letter after another, each a new needle, so that every search counts
// the whole log again as a first letter typed does. The very first search
// also meets lines that no search has read before.
constexpr const char* kFirstLetters[] = {"l", "c", "e", "f", "w", "u", "o", "g"};

void BM_FirstFindResult(benchmark::State& State) {
  App();
  Pane pane;
  Fill(pane, 20000);
  pane.memo.ShowFindBar();
  pane.memo.Repaint();
  PeerPane peer;
  for (int i = 0; i < 20000; ++i) peer.edit.appendHtml(QString::fromStdString(Lines()[size_t(i)]));
  peer.edit.viewport()->repaint();
  double first = 0, next = 1e30, theirs = 1e30;
  size_t k = 0;
  for (auto _ : State) {
    const char* letter = kFirstLetters[k++ % std::size(kFirstLetters)];
    pane.memo.FindEdit()->SetText("");
    pane.memo.Repaint();
    double t = Now();
    pane.memo.FindEdit()->SetText(letter);
    pane.memo.Repaint();
    const double ms = 1000 * (Now() - t);
    if (k == 1)
      first = ms;
    else
      next = std::min(next, ms);
    if (!pane.memo.HasSelection() || pane.memo.FindCounter().rfind("0/", 0) == 0)
      State.SkipWithError("the letter was not found");
    QTextCursor top = peer.edit.cursorForPosition(QPoint(0, 0));
    peer.edit.setTextCursor(top);
    t = Now();
    const bool found = peer.edit.find(QString::fromLatin1(letter));
    peer.edit.viewport()->repaint();
    theirs = std::min(theirs, 1000 * (Now() - t));
    if (!found) State.SkipWithError("the peer did not find the letter");
  }
  State.counters["first_letter_ms"] = first;
  State.counters["next_letters_ms"] = next;
  State.counters["peer_ms"] = theirs;
  State.counters["ratio_first"] = first / theirs;
  State.counters["ratio_next"] = next / theirs;
  std::printf(
      "first find result over 20000 lines: the first letter %.2f ms, later first letters %.2f ms, "
      "beside QPlainTextEdit %.2f ms (ratios %.2f, %.2f)\n",
      first, next, theirs, first / theirs, next / theirs);
}

// The median and the worst of a run of batch times.
std::pair<double, double> MedianAndWorst(const std::vector<double>& Times) {
  return {MedianOf(Times, 0, Times.size()), *std::max_element(Times.begin(), Times.end())};
}

void BM_BatchesWithFindBar(benchmark::State& State) {
  App();
  Lines();
  constexpr int kCount = 20000;
  const auto run = [](auto& P) {
    std::vector<double> out;
    for (int at = 0; at < kCount; at += kBatch) {
      const double t = Now();
      P.Append(at, at + kBatch);
      out.push_back(1000 * (Now() - t));
    }
    return out;
  };
  for (auto _ : State) {
    std::vector<double> closed, open, peer;
    {
      Pane pane;
      closed = run(pane);
    }
    {
      Pane pane;
      pane.memo.ShowFindBar();
      pane.memo.FindEdit()->SetText("lazpackage12");
      open = run(pane);
      if (pane.memo.FindCounter().find('/') == std::string::npos || !pane.memo.GetFindBarVisible())
        State.SkipWithError("the find bar did not count");
    }
    {
      PeerPane peerPane;
      peer = run(peerPane);
    }
    const auto [closedMedian, closedWorst] = MedianAndWorst(closed);
    const auto [openMedian, openWorst] = MedianAndWorst(open);
    const double peerMedian = MedianAndWorst(peer).first;
    State.counters["closed_median_ms"] = closedMedian;
    State.counters["closed_worst_ms"] = closedWorst;
    State.counters["open_median_ms"] = openMedian;
    State.counters["open_worst_ms"] = openWorst;
    State.counters["peer_median_ms"] = peerMedian;
    State.counters["open_to_closed_median"] = openMedian / closedMedian;
    State.counters["closed_median_ratio"] = closedMedian / peerMedian;
    State.counters["open_median_ratio"] = openMedian / peerMedian;
    std::printf(
        "batches of 200 up to 20000 lines: bar closed median %.2f ms worst %.2f ms, bar open "
        "median %.2f ms worst %.2f ms, QPlainTextEdit median %.2f ms (ratios %.2f closed, %.2f "
        "open)\n",
        closedMedian, closedWorst, openMedian, openWorst, peerMedian, closedMedian / peerMedian,
        openMedian / peerMedian);
  }
}

// The log pane's own run: batches of 200 past its limit of 20 000 lines,
// cut back to the newest 10 000 whenever a batch goes over it, as the pane
// keeps its log. The batch that cuts is a batch the reader waits for.
// Both panes first show one line, as the window's log does at start-up
// before any tool's output streams in: that line pays for the fonts'
// loading and the first glyphs, a part of the window's start, and is
// reported apart from the batches.
constexpr const char* kStartLine = "Looking for Lazarus builds and compilers.";
void BM_LogPaneBatches(benchmark::State& State) {
  App();
  Lines();
  constexpr int kCount = 60000;
  constexpr int kLimit = 20000;
  for (auto _ : State) {
    Pane pane;
    const double startLineCpu = CpuNow();
    pane.memo.Append(kStartLine);
    pane.memo.Repaint();
    const double startLineCpuMs = 1000 * (CpuNow() - startLineCpu);
    std::vector<double> t, cpu;
    std::vector<int> cuts;
    for (int at = 0; at < kCount; at += kBatch) {
      const double start = Now(), startCpu = CpuNow();
      pane.memo.BeginUpdate();
      for (int i = at; i < at + kBatch; ++i) pane.memo.Append(Lines()[static_cast<size_t>(i)]);
      if (pane.memo.Count() > kLimit) {
        pane.memo.DeleteEntries(0, pane.memo.Count() - kLimit / 2);
        cuts.push_back(static_cast<int>(t.size()));
      }
      pane.memo.EndUpdate();
      pane.memo.Repaint();
      t.push_back(1000 * (Now() - start));
      cpu.push_back(1000 * (CpuNow() - startCpu));
    }
    if (cuts.empty() || pane.memo.Count() > kLimit) State.SkipWithError("the log was not cut");
    // The peer keeps its newest lines by a block limit of its own.
    std::vector<double> peer;
    {
      PeerPane peerPane;
      peerPane.edit.setMaximumBlockCount(kLimit);
      peerPane.edit.appendHtml(QString::fromLatin1(kStartLine));
      peerPane.edit.viewport()->repaint();
      for (int at = 0; at < kCount; at += kBatch) {
        const double start = CpuNow();
        peerPane.Append(at, at + kBatch);
        peer.push_back(1000 * (CpuNow() - start));
      }
    }
    const auto [peerMedian, peerWorst] = MedianAndWorst(peer);
    double worstCut = 0, worstCutCpu = 0;
    for (int c : cuts) {
      worstCut = std::max(worstCut, t[static_cast<size_t>(c)]);
      worstCutCpu = std::max(worstCutCpu, cpu[static_cast<size_t>(c)]);
    }
    std::vector<size_t> order(t.size());
    for (size_t i = 0; i < t.size(); ++i) order[i] = i;
    std::partial_sort(order.begin(), order.begin() + 3, order.end(),
                      [&](size_t a, size_t b) { return t[a] > t[b]; });
    for (size_t i = 0; i < 3; ++i)
      std::printf("  batch ending at line %zu: %.2f ms%s\n", (order[i] + 1) * kBatch, t[order[i]],
                  std::find(cuts.begin(), cuts.end(), int(order[i])) != cuts.end() ? " (cut)" : "");
    const auto [median, worst] = MedianAndWorst(t);
    const auto [medianCpu, worstCpu] = MedianAndWorst(cpu);
    // Where the worst batches fell: the first, one where the lists grow, or
    // one that cut.
    const auto lineOfWorst = [](const std::vector<double>& Times) {
      return static_cast<int>(std::max_element(Times.begin(), Times.end()) - Times.begin() + 1) *
             kBatch;
    };
    State.counters["worst_at_line"] = lineOfWorst(t);
    State.counters["worst_cpu_at_line"] = lineOfWorst(cpu);
    State.counters["first_batch_cpu_ms"] = cpu.front();
    State.counters["start_line_cpu_ms"] = startLineCpuMs;
    State.counters["median_ms"] = median;
    State.counters["worst_ms"] = worst;
    State.counters["worst_cut_batch_ms"] = worstCut;
    State.counters["median_cpu_ms"] = medianCpu;
    State.counters["worst_cpu_ms"] = worstCpu;
    State.counters["worst_cut_batch_cpu_ms"] = worstCutCpu;
    State.counters["cut_to_median_cpu"] = worstCutCpu / medianCpu;
    State.counters["peer_median_cpu_ms"] = peerMedian;
    State.counters["peer_worst_cpu_ms"] = peerWorst;
    State.counters["worst_cpu_to_peer_median"] = worstCpu / peerMedian;
    std::printf(
        "log pane batches of 200 up to %d lines, cut at %d: median %.2f ms, worst %.2f ms (batch "
        "ending at line %d), worst batch that cut %.2f ms; CPU: median %.2f ms, worst %.2f ms "
        "(ending at line %d), first %.2f ms, worst that cut %.2f ms, the start-up line before them "
        "%.2f ms; QPlainTextEdit CPU: median %.2f ms, worst %.2f ms (our worst to its median "
        "%.2f)\n",
        kCount, kLimit, median, worst, lineOfWorst(t), worstCut, medianCpu, worstCpu,
        lineOfWorst(cpu), cpu.front(), worstCutCpu, startLineCpuMs, peerMedian, peerWorst,
        worstCpu / peerMedian);
  }
}

BENCHMARK(BM_AppendBatches)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CutBack)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PaintLongLog)->Unit(benchmark::kMillisecond)->Iterations(Runs(30));
BENCHMARK(BM_PaintWithFindBar)->Unit(benchmark::kMillisecond)->Iterations(Runs(30));
BENCHMARK(BM_FirstFindResult)->Unit(benchmark::kMillisecond)->Iterations(Runs(8));
BENCHMARK(BM_BatchesWithFindBar)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LogPaneBatches)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
