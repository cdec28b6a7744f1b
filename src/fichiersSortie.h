// Where a program's outputs go: standard output, or files, each written
// whole or not at all.
//
// A file is written into a temporary of its own in the same folder
// (.NAME.XXXXXX.provisoire), which takes its name once every output has been
// written: a run that fails, or is stopped by a signal, leaves the earlier
// file as it was, and two runs writing one file at once leave the whole file
// of one of them. A run holds a lock on its temporaries; those of runs killed
// by SIGKILL, which no handler removes, hold none, and the next run writing
// that file removes them. What cannot be renamed over (a device, a pipe,
// standard output under another name such as /dev/stdout) is written in
// place, truncated only once every output has been opened; a FIFO that no
// process reads is refused (ENXIO) rather than waited for. Standard output is
// written as the rows come.
#ifndef LAPINS_FICHIERSSORTIE_H
#define LAPINS_FICHIERSSORTIE_H

#include <cstddef>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

// A text stream onto a file descriptor, that keeps the cause (errno) of the
// first write that failed.
class FluxDescripteur : public std::ostream
{
public:
    explicit FluxDescripteur(int descripteur);
    int cause() const;

private:
    class Tampon : public std::streambuf
    {
    public:
        explicit Tampon(int descripteur);
        int cause = 0;

    protected:
        int_type overflow(int_type c) override;
        int sync() override;

    private:
        bool vider();
        int descripteur;
        char octets[1 << 16];
    };
    Tampon tampon;
};

// The same file reached by two names, or None: two outputs of one run
// written into one file would garble it. "" names standard output. Names
// compare by the file they reach, once symbolic links (dangling ones too)
// are followed, whether it exists or not yet; the null device, which keeps
// nothing, may take any number.
struct MemeFichier
{
    bool trouve;
    std::size_t premier, second; // indices into the names, premier < second
};
MemeFichier chercherMemeFichier(const std::vector<std::string>& fichiers);

// An output that could not be opened or written: which one, and errno.
struct ErreurFichier
{
    std::size_t indice;
    int cause;
};

// What an ErreurFichier's cause means for that file, in words: strerror's,
// or why a FIFO cannot be written (ENXIO: no process reads it).
std::string texteCause(const std::string& fichier, int cause);

class FichiersSortie
{
public:
    // Opens every output ("" for standard output), or none: throws
    // ErreurFichier with nothing changed on disk.
    explicit FichiersSortie(const std::vector<std::string>& fichiers);
    // Whatever was not put in place is removed.
    ~FichiersSortie();
    FichiersSortie(const FichiersSortie&) = delete;
    FichiersSortie& operator=(const FichiersSortie&) = delete;

    std::ostream& flux(std::size_t indice);
    // errno of output indice's first failed write, or 0.
    int cause(std::size_t indice) const;
    // Writes out every output and puts each file in place, once they are
    // all whole; throws ErreurFichier for the first that is not, and then
    // puts none in place.
    void achever();

    struct Sortie; // one output, opened

private:
    std::vector<std::unique_ptr<Sortie>> sorties;
};

// Signals that would end the program are first let remove the temporaries;
// a file too large for the limit (ulimit -f) is a write that fails with its
// cause (EFBIG) rather than a signal. Called first thing in main.
void preparerSignaux();

#endif
