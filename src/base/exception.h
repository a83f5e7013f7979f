// Exception family of the library.
//
// Every failure is thrown by value as a subclass of Exception. An exception
// carries an ordered list of records; the first one describes the failure,
// each layer on the way out may append its own (class, method, source line,
// optional catalogue message). what() lays the records out for the user.
//
// Throw sites:    throw ReaderException("TextReader", "open()", __LINE__, 3, file_name);
// Add context:    catch (ReaderException& e) { e.add_message("TextReader", "...", __LINE__, 7, name); throw; }
// Change class:   catch (Exception& e) { GwaFileException n(e); n.add_message(...); throw n; }
#ifndef TALVENOR_BASE_EXCEPTION_H
#define TALVENOR_BASE_EXCEPTION_H

#include <climits>
#include <cstdarg>
#include <exception>
#include <string>
#include <vector>

// A record without a source line.
#define EXCEPTION_NO_LINE INT_MIN

struct ExceptionMessage {
  bool has_message = false;
  std::string message;             // formatted catalogue text, when has_message
  const char* class_name = nullptr;   // static literal, never freed
  const char* method_name = nullptr;  // static literal, never freed
  int source_line = EXCEPTION_NO_LINE;
};

class Exception : public std::exception {
 public:
  Exception() = default;
  // Location constructor: one record without a message.
  Exception(const char* class_name, const char* method_name, int source_line);
  // Copying constructor: the records of any exception, in order.
  Exception(const Exception& other);
  Exception& operator=(const Exception& other);
  ~Exception() override;

  const char* what() const noexcept override;
  virtual const char* get_message_format(unsigned int code) const;

  // Appends a record; the code is formatted with the dynamic class's catalogue.
  void add_message(const char* class_name, const char* method_name, int source_line,
                   unsigned int code, ...);
  void add_location(const char* class_name, const char* method_name, int source_line);
  // Ends the last record's message with the system's reason for a failed
  // file operation, as the C library words it: "Error while opening 'x'
  // file: No such file or directory". 0 adds nothing.
  void add_reason(int error_number);

  const std::vector<ExceptionMessage>& get_messages() const { return messages; }

 protected:
  // Appends a record formatting `format` (nullptr leaves it without message).
  void append_record(const char* class_name, const char* method_name, int source_line,
                     const char* format, va_list arguments);

 private:
  std::vector<ExceptionMessage> messages;
  mutable std::string text;  // what() keeps its text here
};

#define TALVENOR_DECLARE_EXCEPTION(Name)                                                \
  class Name : public Exception {                                                      \
   public:                                                                             \
    Name(const char* class_name, const char* method_name, int source_line,             \
         unsigned int code, ...);                                                      \
    Name(const char* class_name, const char* method_name, int source_line)             \
        : Exception(class_name, method_name, source_line) {}                           \
    Name(const Exception& other) : Exception(other) {}                                 \
    Name(const Name& other) : Exception(other) {}                                      \
    const char* get_message_format(unsigned int code) const override;                  \
  };

// throw with_reason(WriterException(...), saved_errno): the exception keeps
// its own class.
template <class E>
E with_reason(E exception, int error_number) {
  exception.add_reason(error_number);
  return exception;
}

TALVENOR_DECLARE_EXCEPTION(BitArrayException)
TALVENOR_DECLARE_EXCEPTION(ReaderException)
TALVENOR_DECLARE_EXCEPTION(WriterException)
TALVENOR_DECLARE_EXCEPTION(DescriptorException)
TALVENOR_DECLARE_EXCEPTION(GwaFileException)
TALVENOR_DECLARE_EXCEPTION(ColumnException)
TALVENOR_DECLARE_EXCEPTION(FormatterException)
TALVENOR_DECLARE_EXCEPTION(MetaException)
TALVENOR_DECLARE_EXCEPTION(PlotException)
TALVENOR_DECLARE_EXCEPTION(AnalyzerException)
TALVENOR_DECLARE_EXCEPTION(AnnotatorException)
TALVENOR_DECLARE_EXCEPTION(HarmonizerException)
TALVENOR_DECLARE_EXCEPTION(Harmonizer2Exception)
TALVENOR_DECLARE_EXCEPTION(SelectorException)
TALVENOR_DECLARE_EXCEPTION(SamplerException)
TALVENOR_DECLARE_EXCEPTION(AlleleReferenceException)
TALVENOR_DECLARE_EXCEPTION(AlleleAlignerException)

#undef TALVENOR_DECLARE_EXCEPTION

// The text a context record names: given, or asked for when the failure
// happens (for a name that the guarded work itself sets).
inline const char* context_text(const char* text) { return text; }
template <class Text>
const char* context_text(const Text& text) {
  return text();
}

// Runs `body`; a failure leaving it gains one record (class, method, line,
// catalogue code with `text`) and leaves as the driver's class E.
template <class E, class Text, class Body>
void in_context(const char* class_name, const char* method, int line, unsigned code,
                const Text& text, Body body) {
  try {
    body();
  } catch (E& e) {
    e.add_message(class_name, method, line, code, context_text(text));
    throw;
  } catch (Exception& e) {
    E wrapped(e);
    wrapped.add_message(class_name, method, line, code, context_text(text));
    throw wrapped;
  }
}

// The same for failures of other classes only: the driver's own pass as
// they are.
template <class E, class Text, class Body>
void in_foreign_context(const char* class_name, const char* method, int line, unsigned code,
                        const Text& text, Body body) {
  try {
    body();
  } catch (E&) {
    throw;
  } catch (Exception& e) {
    E wrapped(e);
    wrapped.add_message(class_name, method, line, code, context_text(text));
    throw wrapped;
  }
}

// Thrown when the user interrupts a long loop. Deliberately not an Exception:
// drivers that wrap foreign exceptions into their own class must not swallow
// it. Resources are released by destructors on the way out; the entry point
// turns it into an R error.
class UserInterrupt : public std::exception {
 public:
  const char* what() const noexcept override { return "Interrupted by the user."; }
};

#endif
