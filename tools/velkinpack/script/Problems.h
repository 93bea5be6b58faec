// What a build or an inspection found wrong: errors stop a build, warnings are told, notes
// say what the patch will do that an author may not expect.
#pragma once

#include <string>
#include <vector>

struct Problem {
    enum Severity { kError, kWarning, kNote };
    const char* Label() const { return severity == kError ? "error" : severity == kWarning ? "warning" : "note"; }
    Severity severity;
    std::string message;

    // "error: MESSAGE", "warning: MESSAGE" or "note: MESSAGE".
    std::string Text() const { return std::string(Label()) + ": " + message; }
};

class Problems {
public:
    void Error(std::string message) { list_.push_back({Problem::kError, std::move(message)}); }
    void Warning(std::string message) {
        list_.push_back({strict_ ? Problem::kError : Problem::kWarning, std::move(message)});
    }
    void Note(std::string message) { list_.push_back({Problem::kNote, std::move(message)}); }
    void Add(Problem problem) {
        if (strict_ && problem.severity == Problem::kWarning) problem.severity = Problem::kError;
        list_.push_back(std::move(problem));
    }
    // From now on, and for what is here already, warnings count as errors (--strict).
    void Strict() {
        strict_ = true;
        for (Problem& p : list_) {
            if (p.severity == Problem::kWarning) p.severity = Problem::kError;
        }
    }
    bool HasErrors() const {
        for (const Problem& p : list_) {
            if (p.severity == Problem::kError) return true;
        }
        return false;
    }
    bool Empty() const { return list_.empty(); }
    // Errors and warnings: what inspect's exit status counts.
    std::size_t Count() const {
        std::size_t n = 0;
        for (const Problem& p : list_) n += p.severity != Problem::kNote;
        return n;
    }
    const std::vector<Problem>& All() const { return list_; }
    // Every problem's text, a line each.
    std::string Text() const {
        std::string all;
        for (const Problem& p : list_) all += p.Text() + "\n";
        return all;
    }
    // Takes over every problem of `other`, in order.
    void Add(const Problems& other) {
        for (const Problem& p : other.list_) Add(p);
    }

private:
    std::vector<Problem> list_;
    bool strict_ = false;
};
