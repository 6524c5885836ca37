#include "output/factors_text.h"

#include <algorithm>

#include "report/number_format.h"
#include "report/number_text.h"

namespace qalt::output {

namespace {

// The eigenvalues the summary lists; the JSON document has them all.
constexpr std::size_t kShownEigenvalues = 12;

std::string Separated(std::string text, std::string_view separator) {
  std::string out;
  for (const char c : text) {
    if (c == '.') {
      out += separator;
    } else {
      out += c;
    }
  }
  return out;
}

std::string Significant(double value, std::string_view separator) {
  return Separated(SignificantText(value, 3), separator);
}

std::string Eigenvalues(const std::vector<double>& values, std::string_view separator) {
  std::string text;
  const std::size_t shown = std::min(values.size(), kShownEigenvalues);
  for (std::size_t k = 0; k < shown; ++k) {
    if (k > 0) text += "; ";
    text += FormatFixed3(values[k], 0, separator);
  }
  if (shown < values.size()) text += "; … (всего " + std::to_string(values.size()) + ")";
  return text;
}

void AddMap(std::vector<std::string>& lines, const Criterion<MapValues>& map, std::string_view separator) {
  const std::string squared = "MAP Велицера (средний квадрат частных корреляций)";
  const std::string fourth = "MAP Велицера по четвёртым степеням частных корреляций";
  if (!map.ok()) {
    lines.push_back(squared + " не вычислен: " + RussianFactorGap(*map.gap, separator) + ".");
    return;
  }
  const MapValues& m = *map.value;
  const auto line = [&](const std::string& start, int suggested, const std::vector<double>& values) {
    lines.push_back(start + ": " + std::to_string(suggested) + " (минимум " +
                    Significant(values[static_cast<std::size_t>(suggested)], separator) + ")");
  };
  line(squared, m.suggestedSquared, m.squared);
  line(fourth, m.suggestedFourth, m.fourth);
  if (m.rest) {
    lines.push_back("  MAP вычислен для m от 0 до " + std::to_string(m.squared.size() - 1) + ": " +
                    RussianFactorGap(*m.rest, separator) + ".");
  }
}

void AddParallel(std::vector<std::string>& lines, const Criterion<ParallelValues>& parallel,
                 std::string_view separator) {
  const std::string start = "Параллельный анализ Хорна";
  if (!parallel.ok()) {
    lines.push_back(start + " не выполнен: " + RussianFactorGap(*parallel.gap, separator) + ".");
    return;
  }
  const ParallelValues& p = *parallel.value;
  lines.push_back(start + " (n = " + std::to_string(p.cases) +
                  ", случайных выборок: " + std::to_string(p.iterations) + ", seed " +
                  std::to_string(p.seed) + "; сравнение с 95-м процентилем):");
  lines.push_back("  по главным компонентам: " + std::to_string(p.suggestedComponents));
  const std::string factors = "  по факторам (квадраты множественных корреляций на диагонали)";
  if (p.suggestedFactors.ok()) {
    lines.push_back(factors + ": " + std::to_string(*p.suggestedFactors.value));
  } else {
    lines.push_back(factors + ": не вычислено: " + RussianFactorGap(*p.suggestedFactors.gap, separator) +
                    ".");
  }
}

}  // namespace

std::string RussianFactorGap(const FactorGap& gap, std::string_view separator) {
  const std::string value = Significant(gap.value, separator);
  switch (gap.kind) {
    case FactorGapKind::TooFewVariables: return "для частных корреляций нужны хотя бы две переменные";
    case FactorGapKind::NotSemidefinite:
      return "матрица не является положительно полуопределённой (наименьшее собственное значение " + value +
             "): частные корреляции и квадраты множественных корреляций не определены";
    case FactorGapKind::Singular:
      if (gap.from > 0) {
        return "матрица вырождена: начиная с m = " + std::to_string(gap.from) +
               " оставшиеся собственные значения равны нулю";
      }
      return "матрица вырождена (собственное значение " + value +
             "): обратной матрицы и квадратов множественных корреляций нет";
    case FactorGapKind::ExplainedWholly:
      return "начиная с m = " + std::to_string(gap.from) + " у переменной " +
             std::to_string(gap.variable + 1) + " не остаётся частной дисперсии";
    case FactorGapKind::NoCases: return "число наблюдений не указано";
    case FactorGapKind::TooFewCases:
      return "слишком мало наблюдений (n = " + value +
             "): для случайных матриц нужно n не меньше 2, для квадратов множественных корреляций n больше "
             "числа переменных";
    case FactorGapKind::TooManyIterations:
      return "случайные собственные значения заняли бы " + Significant(gap.value / 1e9, separator) +
             " ГБ, больше " + Significant(kMostSimulatedBytes / 1e9, separator) + " ГБ: нужно меньше выборок";
  }
  return "вычисление невозможно";
}

std::vector<std::string> FactorsSummaryLines(const FactorCount& c, std::string_view separator) {
  std::vector<std::string> lines{"", "Число факторов"};
  lines.push_back("Собственные значения: " + Eigenvalues(c.eigenvalues, separator));
  lines.push_back("Критерий Кайзера (собственные значения больше 1): " + std::to_string(c.kaiser));
  AddMap(lines, c.map, separator);
  AddParallel(lines, c.parallel, separator);
  return lines;
}

}  // namespace qalt::output
