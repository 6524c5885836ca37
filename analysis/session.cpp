#include "analysis/session.h"

#include <algorithm>
#include <cfenv>
#include <utility>

#include "analysis/reference_note.h"
#include "core/attempt.h"
#include "stats/factorability.h"

namespace qalt::analysis {

namespace {

// `work` on a thread of its own, in this thread's floating-point
// environment, so that its results are those it would have here.
template <class Work>
auto BeginAside(Work work) {
  std::fenv_t environment;
  std::fegetenv(&environment);
  return std::async(std::launch::async, [environment, work = std::move(work)] {
    std::fesetenv(&environment);
    return work();
  });
}

// Hands every value to the record and counts the pair for the progress shown.
class CountedRecorder final : public PairConsumer {
 public:
  CountedRecorder(SweepRecorder& record, std::atomic<long long>* pairsDone)
      : record_(record), pairsDone_(pairsDone) {}
  void Partial(int i, int j, Extended p) override {
    record_.Partial(i, j, p);
    if (pairsDone_) pairsDone_->fetch_add(1, std::memory_order_relaxed);
  }
  void RowComplete(int i) override { record_.RowComplete(i); }
  void NearestDouble(int i, int j, double p) override { record_.NearestDouble(i, j, p); }
  void NearestKmo(double kmo) override { record_.NearestKmo(kmo); }
  bool WantsNearestDoubles() const override { return record_.WantsNearestDoubles(); }

 private:
  SweepRecorder& record_;
  std::atomic<long long>* pairsDone_;
};

bool WritesCertificates(Product product) { return product == Product::Json || product == Product::Csv; }

long long PairsOf(const MatrixStore& store) {
  const long long order = store.MatrixOrder;
  return order < 2 ? 0 : order * (order - 1) / 2;
}

// The square block of the store that the results read, its upper triangle
// mirrored from the lower one they take.
MatrixStore MirroredLowerTriangle(const MatrixStore& store) {
  MatrixStore mirrored;
  mirrored.MatrixOrder = store.MatrixOrder;
  mirrored.CorrMatrix = ComputedMatrix(store);
  TReal2DArray& m = mirrored.CorrMatrix;
  for (std::size_t i = 0; i < m.size(); ++i) {
    for (std::size_t j = 0; j < i && j < m[i].size(); ++j) m[j][i] = m[i][j];
  }
  return mirrored;
}

// The determinant of the matrix as the results take it; none when empty.
std::optional<Determinant> DeterminantOf(const MatrixStore& store) {
  const MatrixStore mirrored = MirroredLowerTriangle(store);
  if (mirrored.CorrMatrix.empty()) return std::nullopt;
  const MatrixDiagnosis found = DiagnoseMatrix(mirrored, DiagnosisScope::Determinant);
  return Determinant{found.determinantSign, found.determinant, found.log10Determinant};
}

// The order of the square block the results read.
int ComputedOrder(const MatrixStore& store) {
  const std::size_t order = static_cast<std::size_t>(std::max(store.MatrixOrder, 0));
  return static_cast<int>(std::min(order, store.CorrMatrix.size()));
}

}  // namespace

// What the product needs of the matrix alone, begun on threads of their own
// before the sweep so that it runs beside it: the factorisation behind the
// factorability checks that JSON writes, and the enclosures of the exact
// results that JSON's and CSV's certificates come from. The double inverse
// the enclosures start from is the fast engine's too: formed before the
// threads begin and lent to the sweep.
class Session::Ahead {
 public:
  // `block`: the square block of the store the results read.
  Ahead(const MatrixStore& store, const TReal2DArray& block, const Choices& choices) {
    // Each is worth a thread: at 256 variables either costs about what the
    // sweep does.
    if (choices.product == Product::Json) {
      const bool keepMatrix = choices.dropBelow.has_value();
      inverted_ = BeginAside([&block, keepMatrix] { return InvertCorrelation(block, keepMatrix); });
    }
    // The summary's determinant comes from one thread's factorisation: it
    // runs beside the sweep, which takes the others.
    if (choices.product == Product::Summary)
      determinant_ = BeginAside([&store] { return DeterminantOf(store); });
    if (WritesCertificates(choices.product)) {
      inverse_ = WholeInverse::ForSweep(store, choices.engine);
      enclosures_ = BeginAside([&store, inverse = inverse_.get()] {
        return inverse ? EncloseExactResults(store, *inverse) : EncloseExactResults(store);
      });
    }
  }
  // Waits for what is still running: it reads the store.
  ~Ahead() {
    if (inverted_.valid()) inverted_.wait();
    if (determinant_.valid()) determinant_.wait();
    if (enclosures_.valid()) enclosures_.wait();
  }

  const WholeInverse* Inverse() const { return inverse_.get(); }
  std::optional<Outcome<InvertedCorrelation>> TakeInverted() {
    if (!inverted_.valid()) return std::nullopt;
    return inverted_.get();
  }
  std::optional<std::optional<Determinant>> TakeDeterminant() {
    if (!determinant_.valid()) return std::nullopt;
    return determinant_.get();
  }
  std::optional<std::optional<ExactEnclosures>> TakeEnclosures() {
    if (!enclosures_.valid()) return std::nullopt;
    return enclosures_.get();
  }

 private:
  std::unique_ptr<const WholeInverse> inverse_;  // read by the enclosures' thread: outlives it
  std::future<Outcome<InvertedCorrelation>> inverted_;
  std::future<std::optional<ExactEnclosures>> enclosures_;
  std::future<std::optional<Determinant>> determinant_;
};

void CheckCaseCount(const MatrixStore& store, std::optional<std::int64_t> cases, const std::string& name) {
  if (!cases || !store.CaseCount || *store.CaseCount == *cases) return;
  throw Error(ErrorKind::Usage, name + " " + std::to_string(*cases) + " does not agree with the " +
                                    std::to_string(*store.CaseCount) + " cases of the data");
}

Session::Session(MatrixStore store, Choices choices)
    : store_(std::move(store)), choices_(std::move(choices)) {
  if (choices_.polychoric && !store_.DataColumns.empty()) {
    polychoric_ = std::make_shared<const PolychoricResult>(ComputePolychoric(store_, *choices_.polychoric));
    store_.DataColumns = {};  // the estimate has what it needs of them
  }
  CheckCaseCount(store_, choices_.cases, choices_.casesName);
  if (choices_.cases) store_.CaseCount = choices_.cases;
  cases_ = store_.CaseCount;
}

// What runs aside reads the store and the block: it ends first.
Session::~Session() { ahead_.reset(); }

MatrixStore Session::ReadStore() const {
  MatrixStore read = store_;
  if (readMatrix_) read.CorrMatrix = *readMatrix_;
  return read;
}

void Session::SetCases(std::optional<std::int64_t> cases) {
  CheckCaseCount(store_, cases, choices_.casesName);
  if (cases != cases_) factors_.reset();
  cases_ = cases;
  record_.cases = cases;
}

const MatrixDiagnosis& Session::Diagnosis() {
  if (!diagnosis_ || diagnosis_->scope != DiagnosisScope::Everything) diagnosis_ = DiagnoseMatrix(store_);
  return *diagnosis_;
}

const SmoothingStep& Session::Smooth() {
  if (smoothed_ || !choices_.smooth) return smoothing_;
  smoothed_ = true;
  TReal2DArray read = store_.CorrMatrix;
  const Outcome<SmoothingNote> smoothed = SmoothStore(store_);
  if (smoothed.ok()) {
    smoothing_.note = smoothed.value();
    if (smoothing_.note->Changed()) readMatrix_ = std::move(read);
    // What was found of the matrix read no longer holds.
    diagnosis_.reset();
    surelyProper_.reset();
  } else {
    smoothing_.failure =
        Error(ErrorKind::Refused, "Cannot smooth the matrix: " + RefusalText(smoothed.refusal()));
  }
  return smoothing_;
}

bool Session::SurelySound() const {
  if (!surelyProper_) surelyProper_ = SurelyProperCorrelationMatrix(store_);
  return *surelyProper_;
}

void Session::Sweep(LineView* report, std::atomic<long long>* progress, const CancelToken* cancel) {
  Smooth();
  ahead_ = std::make_unique<Ahead>(store_, Block(), choices_);
  RecordSweep(report, progress, cancel);
  ExplainFailure();
}

void Session::RecordSweep(LineView* report, std::atomic<long long>* progress, const CancelToken* cancel) {
  // A sound matrix's report, drawn from nothing else, needs the outcome of
  // the sweep alone: its values go into the report's lines, and nothing
  // after the sweep looks at them (no certificates, no warnings).
  const bool outcomeAlone = choices_.product == Product::Report && !choices_.keepValues && SurelySound();
  SweepRecorder recorder(store_, outcomeAlone ? SweepRecorder::Values::Counted : SweepRecorder::Values::Kept,
                         WritesCertificates(choices_.product));
  CountedRecorder counted(recorder, progress);
  ReferenceUse use;
  std::optional<Error> failure;
  if (choices_.product == Product::Report && report) {
    failure = Attempt(
        [&] { WriteReport(store_, *report, choices_.separator, choices_.engine, &counted, cancel, &use); });
  } else {
    PairSweep sweep(store_, choices_.engine, cancel, ahead_->Inverse());
    failure = Attempt([&] { sweep.Run(counted); });
    use = sweep.Reference();
  }
  record_ = std::move(recorder).Finish(failure);
  record_.reference = use;
  record_.cases = cases_;
  swept_ = true;
  // The KMO quotient fails after the last pair, in the record alone: it
  // fails the run in every product, as it fails the report.
  if (!failure && record_.allPairsDone) failure = record_.failure;
  // The anti-image matrices need no partial correlation of the sweep.
  if (choices_.product == Product::AntiImageCsv && failure && !record_.allPairsDone) failure.reset();
  failure_ = failure;
}

void Session::ExplainFailure() {
  if (!failure_) return;
  if (!IsArithmeticFailure(*failure_)) {
    failure_ = ExplainedFailure(store_, *failure_, record_.failedPair);
    return;
  }
  // A diagnosis that cannot be made leaves the failure as it is.
  Attempt([&] {
    explanation_ = ExplainFailureWithVariables(store_, Diagnosis(), *failure_, record_.failedPair);
  });
  failure_ = WithExplanation(*failure_, explanation_);
}

std::optional<std::string> Session::ReferenceNote() const {
  return SlowReferenceNote(record_.reference, PairsOf(store_));
}

bool Session::NeedsCertificates() const {
  switch (choices_.product) {
    case Product::Json:
    case Product::Csv: return true;
    case Product::Report: return !record_.failure && !SurelySound();
    case Product::Summary:
    case Product::AntiImageCsv: break;
  }
  return false;
}

const std::optional<ResultCertificates>& Session::Certificates() {
  if (certificates_) return *certificates_;
  certificates_.emplace();
  std::optional<std::optional<ExactEnclosures>> enclosures;
  if (ahead_) enclosures = ahead_->TakeEnclosures();
  // Certificates that cannot be computed are left out.
  Attempt([&] {
    *certificates_ = enclosures ? CertifyResults(store_, record_, choices_.engine, std::move(*enclosures))
                                : CertifyResults(store_, record_, choices_.engine);
  });
  return *certificates_;
}

const std::vector<std::string>& Session::Warnings() {
  if (warnings_) return *warnings_;
  std::vector<std::string> warnings;
  if (swept_ && !record_.failure) {
    std::optional<UncertainValues> uncertain;
    if (NeedsCertificates()) {
      if (const std::optional<ResultCertificates>& c = Certificates())
        uncertain = UncertainValuesOf(record_, *c);
    }
    const bool anyUncertain = uncertain && (!uncertain->pairs.empty() || uncertain->kmo);
    if (!SurelySound() || anyUncertain || TooFewCases(store_)) {
      if (!diagnosis_) diagnosis_ = DiagnoseMatrix(store_, DiagnosisScope::Warnings);
      warnings = DoubtfulResultWarnings(store_, *diagnosis_, record_, uncertain);
    }
  }
  warnings_ = std::move(warnings);
  return *warnings_;
}

const TReal2DArray& Session::Block() {
  const auto order = static_cast<std::size_t>(std::max(store_.MatrixOrder, 0));
  const std::vector<std::vector<double>>& m = store_.CorrMatrix;
  const bool whole =
      m.size() == order &&
      std::all_of(m.begin(), m.end(), [&](const std::vector<double>& row) { return row.size() == order; });
  // The store's own matrix where it is the block already: a copy is 134 MB
  // at 4096 variables.
  if (whole) return m;
  if (blockCopy_.empty()) blockCopy_ = ComputedMatrix(store_);
  return blockCopy_;
}

const Outcome<InvertedCorrelation>& Session::Inverted() {
  if (!inverted_) {
    if (ahead_) inverted_ = ahead_->TakeInverted();
    // Only the drop procedure needs the factorisation's own copy of the matrix.
    if (!inverted_) inverted_ = InvertCorrelation(Block(), choices_.dropBelow.has_value());
  }
  return *inverted_;
}

Factorability Session::Checks(bool antiImage) {
  Factorability f;
  f.request.cases = cases_;
  f.request.dropBelow = choices_.dropBelow;
  f.request.smoothing = smoothing_.note;
  if (!cases_ && !antiImage && !choices_.dropBelow) return f;
  // One factorisation and inverse for all three.
  const Outcome<InvertedCorrelation>& inverted = Inverted();
  if (cases_) f.bartlett = BartlettSphericity(inverted, ComputedOrder(store_), *cases_);
  // qalt-report asks once: what is large goes with the answer. The window
  // keeps it for the next number of cases typed.
  const bool keep = choices_.product == Product::Report;
  if (antiImage) {
    if (!antiImage_) antiImage_ = qalt::AntiImageMatrices(inverted, Block());
    f.antiImage = keep ? *antiImage_ : std::move(*antiImage_);
  }
  if (choices_.dropBelow) {
    if (!drop_) drop_ = DropBelow(keep ? inverted : std::move(*inverted_), *choices_.dropBelow);
    f.drop = *drop_;
  }
  if (!keep) {
    inverted_.reset();
    antiImage_.reset();
  }
  return f;
}

const std::optional<Outcome<FactorCount>>& Session::Factors() {
  if (choices_.factors && !factors_) {
    FactorCountRequest request = *choices_.factors;
    request.cases = cases_;
    factors_ = CountFactors(Block(), request);
  }
  return factors_;
}

void Session::ChooseFactors(std::optional<FactorCountRequest> request) {
  choices_.factors = request;
  factors_.reset();
}

void Session::PrepareChecks() {
  Inverted();
  MatrixDeterminant();
}

Outcome<AntiImage> Session::AntiImageMatrices() {
  Factorability f = Checks(true);
  return std::move(*f.antiImage);
}

const std::optional<Determinant>& Session::MatrixDeterminant() {
  if (!determinant_ && ahead_) determinant_ = ahead_->TakeDeterminant();
  if (!determinant_) determinant_ = DeterminantOf(store_);
  return *determinant_;
}

}  // namespace qalt::analysis
