#include "fichiersSortie.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

FluxDescripteur::Tampon::Tampon(int d) : descripteur(d)
{
    setp(octets, octets + sizeof octets);
}

bool FluxDescripteur::Tampon::vider()
{
    const char* debut = pbase();
    while (debut < pptr())
    {
        const ssize_t ecrits = ::write(descripteur, debut, static_cast<std::size_t>(pptr() - debut));
        if (ecrits < 0 && errno == EINTR)
            continue;
        if (ecrits <= 0)
        {
            if (cause == 0)
                cause = ecrits < 0 ? errno : EIO;
            setp(octets, octets + sizeof octets);
            return false;
        }
        debut += ecrits;
    }
    setp(octets, octets + sizeof octets);
    return true;
}

FluxDescripteur::Tampon::int_type FluxDescripteur::Tampon::overflow(int_type c)
{
    if (!vider())
        return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof()))
    {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int FluxDescripteur::Tampon::sync()
{
    return vider() ? 0 : -1;
}

FluxDescripteur::FluxDescripteur(int descripteur) : std::ostream(nullptr), tampon(descripteur)
{
    rdbuf(&tampon);
}

int FluxDescripteur::cause() const
{
    return tampon.cause;
}

namespace
{
// The temporaries not yet in place, for the signal handler: a folder's
// descriptor and a name in it, which unlinkat takes safely there.
struct Provisoire
{
    int dossier;
    char nom[NAME_MAX + 1];
};
constexpr int MAXPROVISOIRES = 64;
Provisoire provisoires[MAXPROVISOIRES];
volatile std::sig_atomic_t nombreProvisoires = 0;

extern "C" void surSignal(int numero)
{
    for (int i = 0; i < nombreProvisoires; i++)
        if (provisoires[i].nom[0] != '\0')
            unlinkat(provisoires[i].dossier, provisoires[i].nom, 0);
    // The default action, once this handler returns: the status says the signal.
    std::raise(numero);
}

// Where a name leads, and how an output is written there.
struct Destination
{
    bool enPlace;         // written in place: a device, a pipe, /proc or /dev
    std::string chemin;   // enPlace: the name to open; else the folder, canonical
    std::string nom;      // else the file's name in it
    std::string identite; // the file reached, to tell one reached twice
};

bool systeme(const std::string& chemin)
{
    return chemin.compare(0, 6, "/proc/") == 0 || chemin.compare(0, 5, "/dev/") == 0;
}

std::string absolu(const std::string& fichier)
{
    if (!fichier.empty() && fichier[0] == '/')
        return fichier;
    char dossier[PATH_MAX];
    if (getcwd(dossier, sizeof dossier) == nullptr)
        return fichier;
    return std::string(dossier) + "/" + fichier;
}

std::string identiteInode(const struct stat& etat, std::size_t indice)
{
    struct stat nul;
    if (S_ISCHR(etat.st_mode) && stat("/dev/null", &nul) == 0 && nul.st_rdev == etat.st_rdev)
        return "nul " + std::to_string(indice); // every one its own
    return "inode " + std::to_string(etat.st_dev) + " " + std::to_string(etat.st_ino);
}

// Follows the symbolic links of the last component, dangling ones too, up
// to where the name leads; a folder that does not exist, a loop or a name
// such as "." leave the file to open() to refuse.
Destination destination(const std::string& fichier, std::size_t indice)
{
    std::string chemin = absolu(fichier);
    Destination d{true, fichier, "", "chemin " + chemin};
    for (int lien = 0; lien < 40 && !systeme(chemin); lien++)
    {
        struct stat etat;
        if (lstat(chemin.c_str(), &etat) != 0 || !S_ISLNK(etat.st_mode))
        {
            const std::size_t barre = chemin.rfind('/');
            const std::string nom = chemin.substr(barre + 1);
            char dossier[PATH_MAX];
            const std::string parent = barre == 0 ? "/" : chemin.substr(0, barre);
            if (nom.empty() || nom == "." || nom == ".." || realpath(parent.c_str(), dossier) == nullptr ||
                systeme(std::string(dossier) + "/"))
                break;
            const bool existe = stat(chemin.c_str(), &etat) == 0;
            if (existe && !S_ISREG(etat.st_mode))
                break;
            d = {false, dossier, nom, "chemin " + std::string(dossier) + "/" + nom};
            break;
        }
        char cible[PATH_MAX];
        const ssize_t longueur = readlink(chemin.c_str(), cible, sizeof cible - 1);
        if (longueur < 0)
            break;
        cible[longueur] = '\0';
        chemin = cible[0] == '/' ? std::string(cible) : chemin.substr(0, chemin.rfind('/') + 1) + cible;
    }
    struct stat etat;
    if (stat(fichier.c_str(), &etat) == 0)
        d.identite = identiteInode(etat, indice);
    return d;
}

std::string identiteSortieStandard(std::size_t indice)
{
    struct stat etat;
    return fstat(1, &etat) == 0 ? identiteInode(etat, indice) : "sortie standard";
}
} // namespace

std::string texteCause(const std::string& fichier, int cause)
{
    struct stat etat;
    if (cause == ENXIO && !fichier.empty() && stat(fichier.c_str(), &etat) == 0 && S_ISFIFO(etat.st_mode))
        return "a FIFO that no process reads; start its reader first";
    return std::strerror(cause);
}

MemeFichier chercherMemeFichier(const std::vector<std::string>& fichiers)
{
    std::vector<std::string> identites;
    for (std::size_t i = 0; i < fichiers.size(); i++)
    {
        identites.push_back(fichiers[i].empty() ? identiteSortieStandard(i) : destination(fichiers[i], i).identite);
        for (std::size_t j = 0; j < i; j++)
            if (identites[j] == identites[i])
                return {true, j, i};
    }
    return {false, 0, 0};
}

struct FichiersSortie::Sortie
{
    int descripteur = -1; // 1 for standard output
    bool proprietaire = false;
    bool tronquer = false; // a regular file written in place
    int dossier = -1;      // a temporary's folder, and the names in it
    int verrou = -1;       // the temporary, open again: its lock held until it has its name
    std::string provisoire, nom;
    int entree = -1; // its entry among the signal handler's
    std::unique_ptr<FluxDescripteur> flux;

    ~Sortie() { liberer(); }

    // Closes it, and removes the temporary not put in place.
    void liberer()
    {
        // What standard output was given so far goes out, even when the run failed.
        if (flux != nullptr && descripteur == 1)
            flux->flush();
        if (proprietaire)
            close(descripteur);
        if (!provisoire.empty())
            unlinkat(dossier, provisoire.c_str(), 0);
        if (entree >= 0)
            provisoires[entree].nom[0] = '\0';
        if (verrou >= 0)
            close(verrou);
        if (dossier >= 0)
            close(dossier);
        descripteur = dossier = entree = verrou = -1;
        proprietaire = tronquer = false;
        provisoire.clear();
        flux.reset();
    }
};

namespace
{
// New files as the shell would make them; a file replaced keeps its mode.
mode_t modeNouveau()
{
    const mode_t masque = umask(0);
    umask(masque);
    return 0666 & ~masque;
}

// A temporary of a file: a dot, the file's name, mkstemp's six characters and
// this suffix, which no file of a user's ends in by chance.
constexpr const char* SUFFIXEPROVISOIRE = ".provisoire";

std::string debutProvisoire(const std::string& nom)
{
    return "." + nom.substr(0, NAME_MAX - 6 - 2 - std::strlen(SUFFIXEPROVISOIRE)) + ".";
}

bool estProvisoireDe(const std::string& entree, const std::string& debut)
{
    const std::size_t suffixe = std::strlen(SUFFIXEPROVISOIRE);
    if (entree.size() != debut.size() + 6 + suffixe || entree.compare(0, debut.size(), debut) != 0 ||
        entree.compare(debut.size() + 6, suffixe, SUFFIXEPROVISOIRE) != 0)
        return false;
    for (std::size_t i = debut.size(); i < debut.size() + 6; i++)
        if (!std::isalnum(static_cast<unsigned char>(entree[i])))
            return false;
    return true;
}

// Whether the name in the folder is still the file open on the descriptor.
bool memeFichier(int dossier, const char* nom, int descripteur)
{
    struct stat parNom, ouvert;
    return fstatat(dossier, nom, &parNom, AT_SYMLINK_NOFOLLOW) == 0 && fstat(descripteur, &ouvert) == 0 &&
           parNom.st_dev == ouvert.st_dev && parNom.st_ino == ouvert.st_ino;
}

// The temporaries of the file that runs killed by SIGKILL left (no handler
// runs then), removed: a live run holds a lock on its own, which a killed
// one's no longer has.
void nettoyerProvisoires(int dossier, const std::string& nom)
{
    const int parcours = dup(dossier);
    DIR* entrees = parcours < 0 ? nullptr : fdopendir(parcours);
    if (entrees == nullptr)
    {
        if (parcours >= 0)
            close(parcours);
        return;
    }
    const std::string debut = debutProvisoire(nom);
    while (const dirent* entree = readdir(entrees))
    {
        if (!estProvisoireDe(entree->d_name, debut))
            continue;
        const int fichier = openat(dossier, entree->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fichier < 0)
            continue;
        struct stat etat;
        if (fstat(fichier, &etat) == 0 && S_ISREG(etat.st_mode) && etat.st_uid == geteuid() &&
            flock(fichier, LOCK_EX | LOCK_NB) == 0 && memeFichier(dossier, entree->d_name, fichier))
            unlinkat(dossier, entree->d_name, 0);
        close(fichier);
    }
    closedir(entrees);
}

// A temporary beside the file, locked as long as it is this run's, registered
// with the signal handler; errno and false when it cannot be made, or the
// file could not be written.
bool ouvrirProvisoire(const Destination& d, FichiersSortie::Sortie& s)
{
    s.dossier = open(d.chemin.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (s.dossier < 0)
        return false;
    struct stat etat;
    mode_t mode = modeNouveau();
    if (fstatat(s.dossier, d.nom.c_str(), &etat, 0) == 0)
    {
        if (faccessat(s.dossier, d.nom.c_str(), W_OK, 0) != 0)
            return false;
        mode = etat.st_mode & 07777;
    }
    if (nombreProvisoires >= MAXPROVISOIRES)
    {
        errno = EMFILE;
        return false;
    }
    nettoyerProvisoires(s.dossier, d.nom);
    std::string gabarit;
    for (;;)
    {
        gabarit = d.chemin + "/" + debutProvisoire(d.nom) + "XXXXXX" + SUFFIXEPROVISOIRE;
        s.descripteur = mkostemps(&gabarit[0], static_cast<int>(std::strlen(SUFFIXEPROVISOIRE)), O_CLOEXEC);
        if (s.descripteur < 0)
            return false;
        const char* nom = gabarit.c_str() + gabarit.rfind('/') + 1;
        if (flock(s.descripteur, LOCK_EX) != 0)
        {
            const int cause = errno;
            unlinkat(s.dossier, nom, 0);
            close(s.descripteur);
            s.descripteur = -1;
            errno = cause;
            return false;
        }
        // Another run may have taken it for a killed one's between its making and its lock.
        if (memeFichier(s.dossier, nom, s.descripteur))
            break;
        close(s.descripteur);
    }
    // The lock lasts until the file has its name: the descriptor is closed before the rename, its copy after.
    s.verrou = dup(s.descripteur);
    if (s.verrou < 0)
    {
        close(s.descripteur);
        s.descripteur = -1;
        return false;
    }
    s.proprietaire = true;
    s.provisoire = gabarit.substr(gabarit.rfind('/') + 1);
    s.nom = d.nom;
    Provisoire& p = provisoires[nombreProvisoires];
    p.dossier = s.dossier;
    std::strcpy(p.nom, s.provisoire.c_str());
    s.entree = nombreProvisoires;
    nombreProvisoires = nombreProvisoires + 1;
    return fchmod(s.descripteur, mode) == 0;
}

bool ouvrir(const std::string& fichier, std::size_t indice, FichiersSortie::Sortie& s)
{
    if (fichier.empty())
    {
        s.descripteur = 1;
        return true;
    }
    const Destination d = destination(fichier, indice);
    if (!d.enPlace)
    {
        if (ouvrirProvisoire(d, s))
            return true;
        // A file that may be written in a folder that may not: in place, as
        // it always could be.
        const int cause = errno;
        s.liberer();
        if (cause != EACCES && cause != EPERM && cause != EROFS)
        {
            errno = cause;
            return false;
        }
        struct stat etat;
        if (stat(fichier.c_str(), &etat) != 0 || access(fichier.c_str(), W_OK) != 0)
        {
            errno = cause;
            return false;
        }
    }
    // Not truncated yet: a later output may still fail to open. A FIFO that no
    // process reads would block the open for ever: ENXIO at once instead.
    struct stat avant;
    const bool fifo = stat(fichier.c_str(), &avant) == 0 && S_ISFIFO(avant.st_mode);
    s.descripteur = open(fichier.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (fifo ? O_NONBLOCK : 0), modeNouveau());
    if (s.descripteur < 0)
        return false;
    if (fifo && fcntl(s.descripteur, F_SETFL, fcntl(s.descripteur, F_GETFL) & ~O_NONBLOCK) != 0)
        return false;
    s.proprietaire = true;
    struct stat etat;
    s.tronquer = fstat(s.descripteur, &etat) == 0 && S_ISREG(etat.st_mode);
    return true;
}
} // namespace

FichiersSortie::FichiersSortie(const std::vector<std::string>& fichiers)
{
    for (std::size_t i = 0; i < fichiers.size(); i++)
    {
        sorties.push_back(std::make_unique<Sortie>());
        if (!ouvrir(fichiers[i], i, *sorties.back()))
            throw ErreurFichier{i, errno};
    }
    for (std::size_t i = 0; i < sorties.size(); i++)
    {
        Sortie& s = *sorties[i];
        if (s.tronquer && ftruncate(s.descripteur, 0) != 0)
            throw ErreurFichier{i, errno};
        s.flux = std::make_unique<FluxDescripteur>(s.descripteur);
    }
}

FichiersSortie::~FichiersSortie() = default;

std::ostream& FichiersSortie::flux(std::size_t indice)
{
    return *sorties[indice]->flux;
}

int FichiersSortie::cause(std::size_t indice) const
{
    return sorties[indice]->flux->cause();
}

void FichiersSortie::achever()
{
    for (std::size_t i = 0; i < sorties.size(); i++)
    {
        Sortie& s = *sorties[i];
        s.flux->flush();
        if (!*s.flux)
            throw ErreurFichier{i, s.flux->cause() != 0 ? s.flux->cause() : EIO};
        // Whole on the disk before it takes the name, should the machine stop.
        if (!s.provisoire.empty() && fsync(s.descripteur) != 0)
            throw ErreurFichier{i, errno};
        if (s.proprietaire)
        {
            s.proprietaire = false;
            if (close(s.descripteur) != 0)
                throw ErreurFichier{i, errno};
        }
    }
    for (std::size_t i = 0; i < sorties.size(); i++)
    {
        Sortie& s = *sorties[i];
        if (s.provisoire.empty())
            continue;
        if (renameat(s.dossier, s.provisoire.c_str(), s.dossier, s.nom.c_str()) != 0)
            throw ErreurFichier{i, errno};
        s.provisoire.clear();
    }
}

void preparerSignaux()
{
    std::signal(SIGXFSZ, SIG_IGN);
    for (const int numero : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2})
    {
        struct sigaction action;
        if (sigaction(numero, nullptr, &action) != 0 || action.sa_handler == SIG_IGN)
            continue; // left ignored, as nohup or a shell's background job asks
        std::memset(&action, 0, sizeof action);
        action.sa_handler = surSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        sigaction(numero, &action, nullptr);
    }
}
