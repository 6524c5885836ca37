#include "output/summary_text.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/decimal_rounding.h"
#include "core/error.h"
#include "core/utf8.h"
#include "output/factors_text.h"
#include "output/record_names.h"
#include "report/number_format.h"
#include "report/number_text.h"

namespace qalt::output {

namespace {

// Kaiser's grades, from the top; each holds from its lower bound, in
// thousandths of the value as shown.
struct Grade {
  int fromThousandths;
  std::string_view text;
};
constexpr Grade kGrades[] = {
    {900, "превосходно"},        // marvelous
    {800, "хорошо"},             // meritorious
    {700, "удовлетворительно"},  // middling
    {600, "посредственно"},      // mediocre
    {500, "плохо"},              // miserable
};
constexpr std::string_view kUnacceptable = "неприемлемо";
// The lower bound of Kaiser's lowest acceptable grade: a variable below it
// is listed as unfit.
constexpr std::string_view kUnfitThreshold = "0.5";

constexpr std::string_view kNoValue = "—";
constexpr std::string_view kUndefinedGrade = "не определено";  // 0 / 0: uncorrelated with all others
constexpr std::string_view kNotComputed = "не вычислено";

// A name column wider than this lets longer names push their row along.
constexpr std::size_t kWidestNameColumn = 32;
constexpr int kShownDigits = 3;  // significant digits of a determinant, p-value or change
// A χ² from this on has no thousandths left in a double, and a log10 of a
// p-value this far out no digits of mantissa: a huge number of cases, or a
// matrix close to singular, shows them by the digits they have.
constexpr Extended kFixedChi2Below = 1e13L;
constexpr Extended kLog10OfSmallestShownP = -1e13L;

// The value as the report shows it with three decimals, in thousandths (no
// adequacy comes near the clamp).
long long ShownThousandths(Extended value) {
  const Extended magnitude = std::fabs(value);
  if (!(magnitude < 1e6L)) return value < 0 ? -1000000000 : 1000000000;
  const long long digits = std::stoll(ThousandthsDigits(ReduceToLeadingDigits(magnitude)));
  return value < 0 ? -digits : digits;
}

// Formats numbers with one separator.
class Numbers {
 public:
  explicit Numbers(std::string_view separator) : separator_(separator) {}

  // Three decimals, as the report prints the KMO.
  std::string Fixed3(Extended value, int width = 0) const { return FormatFixed3(value, width, separator_); }

  // A few significant digits: "0.000967", "9.05e-08".
  std::string Significant(Extended value) const { return Separated(SignificantText(value, kShownDigits)); }

  // 10^log10Value (times the sign) as mantissa and power of ten, for a value
  // beyond a double's range: "3.43e-424".
  std::string FromLog10(Extended log10Value, int sign = 1) const {
    const PowerOfTen p = PowerOfTenOf(log10Value, kShownDigits);
    std::string powerText = std::to_string(p.exponent < 0 ? -p.exponent : p.exponent);
    if (powerText.size() < 2) powerText.insert(0, "0");
    return (sign < 0 ? "-" : "") + Significant(p.mantissa) + "e" + (p.exponent < 0 ? "-" : "+") + powerText;
  }

  // Text written with the full stop, such as an option's value.
  std::string Separated(std::string text) const {
    std::string out;
    for (const char c : text) {
      if (c == '.') {
        out += separator_;
      } else {
        out += c;
      }
    }
    return out;
  }

 private:
  std::string separator_;
};

std::size_t CodePoints(std::string_view text) {
  std::size_t count = 0;
  while (!text.empty()) {
    text.remove_prefix(DecodeUtf8(text).length);
    ++count;
  }
  return count;
}

std::string PaddedRight(std::string text, std::size_t width) {
  const std::size_t length = CodePoints(text);
  if (length < width) text.append(width - length, ' ');
  return text;
}

std::string PaddedLeft(const std::string& text, std::size_t width) {
  const std::size_t length = CodePoints(text);
  return length < width ? std::string(width - length, ' ') + text : text;
}

// "5 (weight)", or "5" where the input names no variables.
std::string VariableLabel(const SweepRecord& record, int k) {
  const std::string number = std::to_string(k + 1);
  const std::string name = NameOf(record, k);
  return name == number ? number : number + " (" + name + ")";
}

std::string LabelList(const SweepRecord& record, const std::vector<int>& fromZero) {
  std::string text;
  for (const int k : fromZero) text += (text.empty() ? "" : ", ") + VariableLabel(record, k);
  return text;
}

std::string RussianRefusal(const Refusal& r, const Numbers& numbers) {
  const std::string row = std::to_string(r.row.value_or(0) + 1);
  const std::string cell = "(" + row + ", " + std::to_string(r.column.value_or(0) + 1) + ")";
  const std::string value = numbers.Significant(r.value);
  switch (r.kind) {
    case RefusalKind::Empty: return "в матрице нет переменных";
    case RefusalKind::NotSquare: return "матрица не квадратная: в строке " + row + " другое число элементов";
    case RefusalKind::NotFinite: return "элемент " + cell + " не является конечным числом";
    case RefusalKind::DiagonalNotOne:
      return "диагональный элемент " + cell + " = " + value + " не равен 1: это не корреляционная матрица";
    case RefusalKind::NotPositiveDefinite:
      return "матрица вырождена или не положительно определена (разложение Холецкого не удаётся на "
             "переменной " +
             row + ")";
    case RefusalKind::TooFewVariables: return "слишком мало переменных: " + value;
    case RefusalKind::TooFewCases:
      return "слишком мало наблюдений: n - 1 - (2p + 5) / 6 = " + value + " не больше нуля";
    case RefusalKind::InvalidArgument: return "недопустимый параметр: " + value;
    case RefusalKind::NumericalFailure: return "вычисление не сошлось или вышло за пределы чисел";
    case RefusalKind::Cancelled: return "вычисление прервано";
  }
  return "вычисление невозможно";
}

class SummaryWriter {
 public:
  SummaryWriter(const SweepRecord& record, const MatrixStore& store, const SummaryOptions& options)
      : record_(record), store_(store), options_(options), numbers_(options.separator) {}

  std::vector<std::string> Lines() {
    // The summary shows the MSA and KMO of the sweep, not the anti-image matrices.
    const Factorability& checks = options_.checks;
    lines_.push_back("Адекватность выборки для факторного анализа");
    AddSmoothing();
    AddCounts();
    lines_.push_back("");
    AddVariableTable();
    lines_.push_back("");
    AddKmo();
    AddDeterminant();
    AddBartlett(checks);
    AddUnfit();
    if (checks.drop) AddDrop(*checks.drop);
    if (options_.factors) AddFactors(*options_.factors);
    AddWarnings();
    return std::move(lines_);
  }

 private:
  std::optional<std::int64_t> Cases() const { return options_.cases ? options_.cases : record_.cases; }

  void AddSmoothing() {
    if (!options_.smoothing) return;
    const SmoothingNote& s = *options_.smoothing;
    if (!s.Changed()) {
      lines_.push_back("Матрица положительно определена: сглаживание не потребовалось.");
      return;
    }
    const std::string tolerance = numbers_.Significant(s.tolerance);
    const std::string iterations = std::to_string(s.iterations);
    lines_.push_back("Внимание: результаты рассчитаны по сглаженной матрице.");
    lines_.push_back(
        "Матрица не является положительно определённой корреляционной матрицей; взята ближайшая "
        "корреляционная матрица " +
        (s.converged ? "(допуск " + tolerance + ", итераций: " + iterations + ")."
                     : "(допуск " + tolerance + " не достигнут за " + iterations + " итераций)."));
    lines_.push_back("Наибольшее изменение элемента: " + numbers_.Significant(s.maxChange) + " в ячейке (" +
                     std::to_string(s.row + 1) + ", " + std::to_string(s.column + 1) + ").");
  }

  void AddCounts() {
    const std::optional<std::int64_t> cases = Cases();
    lines_.push_back("Переменных: " + std::to_string(record_.order) +
                     ", наблюдений: " + (cases ? std::to_string(*cases) : std::string("не указано")));
    AddCasesLeftOut();
  }

  // Raw data whose missing values left cases out say how many.
  void AddCasesLeftOut() {
    if (!store_.CasesRead || !store_.CaseCount || !store_.Missing) return;
    const std::int64_t read = *store_.CasesRead, used = *store_.CaseCount;
    if (used >= read) return;
    if (*store_.Missing == MissingCases::Listwise) {
      lines_.push_back("Наблюдений в данных: " + std::to_string(read) +
                       ", из них с пропусками исключено: " + std::to_string(read - used) + ".");
    } else {
      lines_.push_back("Наблюдений в данных: " + std::to_string(read) +
                       "; попарное исключение пропусков, в наименьшей паре: " + std::to_string(used) + ".");
    }
  }

  void AddVariableTable() {
    const std::vector<ItemAdequacy>& adequacy = record_.adequacy;
    const std::size_t numberWidth =
        std::max<std::size_t>(CodePoints("№"), std::to_string(record_.order).size());
    // Without names of its own a variable is named by its number, already shown.
    const bool named = !store_.VariableNames.empty();
    std::size_t nameWidth = CodePoints("Имя");
    for (int k = 0; k < record_.order; ++k) nameWidth = std::max(nameWidth, CodePoints(NameOf(record_, k)));
    nameWidth = std::min(nameWidth, kWidestNameColumn);
    const auto row = [&](const std::string& number, const std::string& name, const std::string& msa,
                         std::string_view grade) {
      lines_.push_back(PaddedLeft(number, numberWidth) + "  " +
                       (named ? PaddedRight(name, nameWidth) + "  " : "") + PaddedLeft(msa, 5) + "  " +
                       std::string(grade));
    };
    row("№", "Имя", "MSA", "Оценка");
    for (int k = 0; k < record_.order; ++k) {
      const std::string number = std::to_string(k + 1), name = NameOf(record_, k);
      if (adequacy.empty()) {
        row(number, name, std::string(kNoValue), kNotComputed);
      } else if (const std::optional<Extended>& msa = adequacy[k].msa) {
        row(number, name, numbers_.Fixed3(*msa, 5), KaiserGrade(*msa));
      } else {
        row(number, name, std::string(kNoValue), kUndefinedGrade);
      }
    }
  }

  void AddKmo() {
    if (record_.kmo) {
      lines_.push_back("КМО = " + numbers_.Fixed3(*record_.kmo) + " (" +
                       std::string(KaiserGrade(*record_.kmo)) + ")");
    } else {
      const std::string why = record_.failure ? DisplayedMessage(record_.failure->message()) : "";
      lines_.push_back("КМО не вычислен" + (why.empty() ? std::string(".") : ": " + why));
    }
  }

  // Of the matrix as the results take it: the lower triangle, mirrored.
  void AddDeterminant() {
    if (!options_.determinant) return;
    const analysis::Determinant& d = *options_.determinant;
    std::string value;
    if (d.sign == 0) {
      value = "0 (матрица вырождена)";
    } else if (d.value == 0 || !std::isnormal(static_cast<double>(d.value))) {
      value = numbers_.FromLog10(d.log10, d.sign);
    } else {
      value = numbers_.Significant(d.value);
    }
    lines_.push_back("Определитель матрицы = " + value);
  }

  void AddBartlett(const Factorability& checks) {
    const std::string start = "Критерий сферичности Бартлетта";
    if (!checks.bartlett) {
      lines_.push_back(start + " не вычислен: число наблюдений не указано.");
      return;
    }
    if (!checks.bartlett->ok()) {
      lines_.push_back(start + " не вычислен: " + RussianRefusal(checks.bartlett->refusal(), numbers_) + ".");
      return;
    }
    const SphericityTest& t = checks.bartlett->value();
    lines_.push_back(start + " (n = " + std::to_string(t.n) + "): χ² = " + Chi2Text(t.chi2) +
                     ", df = " + numbers_.Separated(RoundTripText(t.df)) + ", p " + PValueText(t.tail));
  }

  std::string Chi2Text(double chi2) const {
    if (chi2 < kFixedChi2Below) return numbers_.Fixed3(chi2);
    return numbers_.FromLog10(std::log10(static_cast<Extended>(chi2)));
  }

  // "= 9.05e-08", "= 3.43e-424", or, where no mantissa is known, the bound it is below.
  std::string PValueText(const ChiSquaredTail& tail) const {
    if (!tail.pValueIsUpperBound) return "= " + numbers_.Significant(tail.pValue);
    if (tail.log10PValue > kLog10OfSmallestShownP) return "= " + numbers_.FromLog10(tail.log10PValue);
    return "< 1e-" + std::to_string(static_cast<long long>(-kLog10OfSmallestShownP));
  }

  void AddUnfit() {
    const std::string start =
        "Переменные с MSA ниже " + numbers_.Separated(std::string(kUnfitThreshold)) + ": ";
    if (!record_.allPairsDone) {
      lines_.push_back(start + "неизвестно");
      return;
    }
    std::vector<int> unfit;
    const std::vector<ItemAdequacy>& adequacy = record_.adequacy;
    for (int k = 0; k < static_cast<int>(adequacy.size()); ++k) {
      if (adequacy[k].msa && KaiserGrade(*adequacy[k].msa) == kUnacceptable) unfit.push_back(k);
    }
    lines_.push_back(start + (unfit.empty() ? std::string("нет") : LabelList(record_, unfit)));
  }

  std::string OptionalFixed3(const std::optional<double>& value) const {
    return value ? numbers_.Fixed3(*value) : std::string(kNoValue);
  }

  void AddDrop(const Outcome<DropResult>& outcome) {
    lines_.push_back("");
    const std::string threshold = numbers_.Separated(RoundTripText(*options_.dropBelow));
    if (!outcome.ok()) {
      lines_.push_back("Исключение переменных с MSA ниже " + threshold +
                       " не выполнено: " + RussianRefusal(outcome.refusal(), numbers_) + ".");
      return;
    }
    const DropResult& drop = outcome.value();
    lines_.push_back("Исключение переменных с MSA ниже " + threshold + ":");
    for (std::size_t k = 0; k < drop.steps.size(); ++k) {
      const DropStep& step = drop.steps[k];
      lines_.push_back("  шаг " + std::to_string(k + 1) + ": переменная " +
                       VariableLabel(record_, step.variable - 1) + ", MSA = " + OptionalFixed3(step.msa) +
                       "; КМО после исключения = " + OptionalFixed3(step.kmoAfter));
    }
    if (drop.stop == DropStop::FewestKept) {
      lines_.push_back("  остановлено: MSA ниже " + threshold + " ещё есть, но должно остаться не меньше " +
                       std::to_string(kFewestKeptVariables) + " переменных");
    } else if (drop.steps.empty()) {
      lines_.push_back("  исключать нечего: MSA всех переменных не ниже " + threshold);
    }
    std::vector<int> kept;
    for (const int variable : drop.kept) kept.push_back(variable - 1);
    const std::string kmo =
        drop.final.kmo ? numbers_.Fixed3(*drop.final.kmo) + ", " + std::string(KaiserGrade(*drop.final.kmo))
                       : std::string(kNoValue);
    lines_.push_back("Оставлены переменные: " + LabelList(record_, kept) + " (КМО = " + kmo + ")");
  }

  void AddFactors(const Outcome<FactorCount>& count) {
    if (count.ok()) {
      for (std::string& line : FactorsSummaryLines(count.value(), options_.separator)) {
        lines_.push_back(std::move(line));
      }
      return;
    }
    lines_.push_back("");
    lines_.push_back("Число факторов не вычислено: " + RussianRefusal(count.refusal(), numbers_) + ".");
  }

  void AddWarnings() {
    if (options_.warnings.empty()) return;
    lines_.push_back("");
    lines_.push_back("Предупреждения:");
    for (const std::string& warning : options_.warnings) lines_.push_back("  " + warning);
  }

  const SweepRecord& record_;
  const MatrixStore& store_;
  const SummaryOptions& options_;
  Numbers numbers_;
  std::vector<std::string> lines_;
};

}  // namespace

std::string_view KaiserGrade(Extended adequacy) {
  const long long shown = ShownThousandths(adequacy);
  for (const Grade& grade : kGrades) {
    if (shown >= grade.fromThousandths) return grade.text;
  }
  return kUnacceptable;
}

std::vector<std::string> SummaryLines(const SweepRecord& record, const MatrixStore& store,
                                      const SummaryOptions& options) {
  return SummaryWriter(record, store, options).Lines();
}

std::string SummaryText(const SweepRecord& record, const MatrixStore& store, const SummaryOptions& options) {
  std::string text;
  for (const std::string& line : SummaryLines(record, store, options)) text += line + '\n';
  return text;
}

}  // namespace qalt::output
