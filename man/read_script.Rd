\name{read_script}
\alias{read_script}
\alias{as_descriptor}
\alias{release_descriptor}
\alias{as.list.talvenor_descriptor}
\alias{print.talvenor_descriptor}
\title{Read a script of processing instructions}
\description{
Parses a script of commands (one per line; \code{PROCESS} closes the block of
one input file) into descriptors: the processing instructions of each input
file, held by the library. Settings are sticky: a value set once applies to
every later file until a command changes it.
}
\usage{
read_script(script, path_separator = .Platform$file.sep)
as_descriptor(x)
release_descriptor(x)
\method{as.list}{talvenor_descriptor}(x, ...)
\method{print}{talvenor_descriptor}(x, ...)
}
\arguments{
\item{script}{path of the script file (plain text).}
\item{path_separator}{the one-character separator of path components.}
\item{x}{a descriptor (for \code{as.list}, \code{print} and
  \code{release_descriptor}) or the 11-element list form of one (for
  \code{as_descriptor}).}
\item{...}{not used.}
}
\value{
\code{read_script} returns a list of descriptors of class
\code{"talvenor_descriptor"}, in the order of the \code{PROCESS} commands.
\code{as.list} gives the list form (class \code{"Descriptor"}: path separator,
name, path, full path, abbreviation, columns, properties, thresholds, renamed
and reordered columns, LD files); \code{as_descriptor} builds a new,
independent descriptor from it. A descriptor is released when it is garbage
collected; \code{release_descriptor} releases it at once (twice is harmless).
Library failures are conditions of class \code{"talvenor_error"}.
}
\examples{
script <- system.file("extdata", "example_script.txt", package = "talvenor")
descriptors <- read_script(script)
descriptors[[1]]
form <- as.list(descriptors[[1]])
form$abbreviation
copy <- as_descriptor(form)
release_descriptor(copy)
}
