#pragma once
// The analysis of one input, as the window and qalt-report both run it: the
// matrix read, smoothing, the sweep, the certificates of its values, the
// factorability checks, the warnings and the diagnosis behind them. Each is
// computed at most once, and only when an output asks for it; every rule
// that decides a result lives here, so that both front ends give the same
// results and the same refusals for the same input and choices.
//
// A session is used by one thread at a time (the window hands it to a worker
// for every step that computes); what it begins beside the sweep runs on
// threads of its own, which it waits for when it goes.

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/explanation.h"
#include "core/error.h"
#include "matrix/matrix_store.h"
#include "report/report_writer.h"
#include "stats/certify.h"
#include "stats/diagnosis.h"
#include "stats/factorability.h"
#include "stats/polychoric.h"
#include "stats/sweep.h"

namespace qalt::analysis {

// The output the sweep serves: it decides what the sweep keeps of its values
// and what is begun beside it.
enum class Product { Report, Json, Csv, Summary, AntiImageCsv };

struct Choices {
  Product product = Product::Report;
  Engine engine = kDefaultEngine;
  // The number of cases the user gave, if any; raw data bring their own,
  // which it must then agree with.
  std::optional<std::int64_t> cases;
  // How the front end names that number, for the refusal of one that
  // contradicts the data.
  std::string casesName = "--n";
  bool smooth = false;              // replace an improper matrix by the nearest correlation matrix
  std::optional<double> dropBelow;  // the drop procedure's threshold
  std::string separator = ".";      // the decimal separator of the report and the summary
  bool keepValues = false;          // an output besides the product (a heat map) reads the values
  // Raw data read for polychoric correlations (their columns kept): the
  // estimate's options.
  std::optional<PolychoricOptions> polychoric;
  // How many factors to extract, with these iterations and seed of the
  // parallel analysis (its number of cases is the session's).
  std::optional<FactorCountRequest> factors;
};

struct SmoothingStep {
  std::optional<SmoothingNote> note;  // what smoothing did
  std::optional<Error> failure;       // smoothing refused: the matrix stays as read
};

// The determinant of the matrix as the results take it, for the summary.
struct Determinant {
  int sign = 1;  // 0: singular
  Extended value = 1;
  Extended log10 = 0;
};

class Session {
 public:
  // Takes the matrix read; raw data read for polychoric correlations become
  // their matrix here. Throws an Error when the estimate refuses a variable
  // or a pair, and when the choices' number of cases contradicts the data's.
  Session(MatrixStore store, Choices choices);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const MatrixStore& Store() const { return store_; }
  // The store as read, its matrix not smoothed (the correlations of raw
  // data computed, the polychoric estimate made).
  MatrixStore ReadStore() const;
  const Choices& Chosen() const { return choices_; }
  // The polychoric estimate behind the matrix, when it is one.
  const std::shared_ptr<const PolychoricResult>& Polychoric() const { return polychoric_; }

  // The number of cases Bartlett's test uses: the one given, else the data's.
  std::optional<std::int64_t> Cases() const { return cases_; }
  // Another number of cases, as typed in the window; none leaves Bartlett's
  // test out. Throws, and keeps the number it had, when raw data have
  // another.
  void SetCases(std::optional<std::int64_t> cases);

  // The diagnosis of the matrix as it stands (before Smooth: as read), made
  // when first asked for.
  const MatrixDiagnosis& Diagnosis();

  // With the choice to smooth, replaces a matrix that is not a positive
  // definite correlation matrix by the nearest one, once; what follows is
  // computed from it.
  const SmoothingStep& Smooth();
  const std::optional<SmoothingNote>& Smoothing() const { return smoothing_.note; }

  // The sweep over the matrix, the report's lines into `report` (which the
  // report product needs); `progress` counts the pairs as they come. Once `cancel` is set the
  // sweep stops soon with Cancelled as its failure.
  void Sweep(LineView* report = nullptr, std::atomic<long long>* progress = nullptr,
             const CancelToken* cancel = nullptr);
  const SweepRecord& Record() const { return record_; }
  // The sweep's failure with its explanation as its cause; none when it
  // succeeded (or when the product needs none of its values).
  const std::optional<Error>& Failure() const { return failure_; }
  // The explanation of an arithmetic failure, for the JSON document.
  const FailureExplanation& Explanation() const { return explanation_; }
  // The reference method's part, in words, where it made the run slow.
  std::optional<std::string> ReferenceNote() const;

  // Whether the product shows the certificates: JSON and CSV write them, and
  // the report warns of uncertain values of a matrix that is not surely
  // sound.
  bool NeedsCertificates() const;
  // The certificates of the record's values, computed once; none when they
  // cannot be computed (the outputs then claim no certainty).
  const std::optional<ResultCertificates>& Certificates();

  // The warnings of a sweep that succeeded on a matrix that makes its report
  // meaningless or values uncertain; none for a sound matrix from enough
  // cases. Computed once; throws what the diagnosis they need threw.
  const std::vector<std::string>& Warnings();

  // The factorability checks for the number of cases and the choices, the
  // anti-image matrices with them when asked for. The factorisation behind
  // them is made once: another number of cases costs nothing more.
  Factorability Checks(bool antiImage);
  // Makes the factorisations behind Checks and MatrixDeterminant, for a
  // front end that then asks for them where nothing may compute.
  void PrepareChecks();
  // The anti-image matrices alone, from the same factorisation.
  Outcome<AntiImage> AntiImageMatrices();
  // How many factors, when the choices ask: computed once for each number
  // of cases (the parallel analysis simulates data sets of that size).
  const std::optional<Outcome<FactorCount>>& Factors();
  // Asks for the number of factors from now on, or no longer (none).
  void ChooseFactors(std::optional<FactorCountRequest> request);
  // Whether Factors has what the choices ask for, without computing.
  bool FactorsReady() const { return !choices_.factors || factors_.has_value(); }
  // The determinant of the matrix as the results take it (the lower
  // triangle, mirrored); none for an empty matrix.
  const std::optional<Determinant>& MatrixDeterminant();

 private:
  class Ahead;
  void RecordSweep(LineView* report, std::atomic<long long>* progress, const CancelToken* cancel);
  void ExplainFailure();
  bool SurelySound() const;
  const TReal2DArray& Block();
  const Outcome<InvertedCorrelation>& Inverted();

  MatrixStore store_;
  Choices choices_;
  std::shared_ptr<const PolychoricResult> polychoric_;
  std::optional<std::int64_t> cases_;
  std::optional<MatrixDiagnosis> diagnosis_;
  mutable std::optional<bool> surelyProper_;
  SmoothingStep smoothing_;
  std::optional<TReal2DArray> readMatrix_;  // the matrix before smoothing changed it
  bool smoothed_ = false;
  std::unique_ptr<Ahead> ahead_;
  SweepRecord record_;
  bool swept_ = false;
  std::optional<Error> failure_;
  FailureExplanation explanation_;
  std::optional<std::optional<ResultCertificates>> certificates_;
  std::optional<std::vector<std::string>> warnings_;
  TReal2DArray blockCopy_;  // the block the results read, where the store holds more
  std::optional<Outcome<InvertedCorrelation>> inverted_;
  std::optional<Outcome<AntiImage>> antiImage_;
  std::optional<Outcome<DropResult>> drop_;
  std::optional<std::optional<Determinant>> determinant_;
  std::optional<Outcome<FactorCount>> factors_;
};

// The checks of the number of cases alone (for a front end that reports the
// refusal before anything else): throws what Session's constructor throws.
void CheckCaseCount(const MatrixStore& store, std::optional<std::int64_t> cases, const std::string& name);

}  // namespace qalt::analysis
