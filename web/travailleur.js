// The explorer's worker: the model's module (creerLapins, emscripten's
// factory, comes first in this script), one execution at a time. The page
// sends the compiled module and the size of its memory, then experiments; it
// ends the worker to cancel one.
//
// An experiment runs in two calls: the exact model's sorts first (they take
// milliseconds), sent at once, then the replications, whose months' rows
// the page is told of as they come. Everything the page draws or lists is
// worked out here, within bounds, so that no experiment, however large,
// holds up the page: its thread only draws a few thousand points and lists
// a thousand rows at most.
"use strict";
let lapins = null;
let suivi = null; // the run in progress: {id, attendu, seuil, prochain, intervalle, dernier, dessine, cout}

const POINTS = 1000; // months drawn at most: one in `pas` beyond
const POINTSTRACES = 100000; // points of the replications' lines at most, and
const TRACES = 200; // replications drawn as lines at most
const LISTE = 500; // rows of a sort listed at most
const RAPPORTDEBUT = 100; // lines of a longer report shown before the cut,
const RAPPORTFIN = 30; // and after it
const QUANTILES = [0.05, 0.25, 0.5, 0.75, 0.95];
const decodeur = new TextDecoder("utf-8");

function texte(pointeur) {
  return lapins.UTF8ToString(pointeur);
}

// The sorts the last call wrote, {sort: bytes}, copied out of the module.
function sortiesEcrites(sortes) {
  const sorties = {};
  sortes.forEach((sorte, i) => {
    const taille = lapins._explorateurTaille(i);
    if (taille < 0) return; // not of this call, or too large for the page
    const debut = lapins._explorateurSortie(i) >>> 0;
    sorties[sorte] = lapins.HEAPU8.slice(debut, debut + taille);
  });
  return sorties;
}

// Where each line of a text ends (the index of its "\n").
function finsDeLignes(octets) {
  const fins = [];
  for (let i = octets.indexOf(10); i >= 0; i = octets.indexOf(10, i + 1)) fins.push(i);
  if (octets.length > 0 && octets[octets.length - 1] !== 10) fins.push(octets.length);
  return fins;
}

// A CSV sort for the page: its columns, its number of rows, its first LISTE
// rows as texts, and at most POINTS of its rows (one in `pas`, and the
// last) with their numeric cells as numbers, each column an array.
function tableau(octets) {
  const fins = finsDeLignes(octets);
  const ligne = (i) => decodeur.decode(octets.subarray(i === 0 ? 0 : fins[i - 1] + 1, fins[i])).split(",");
  const colonnes = fins.length > 0 ? ligne(0) : [];
  const lignes = Math.max(0, fins.length - 1);
  const premieres = [];
  for (let i = 1; i <= Math.min(lignes, LISTE); i++) premieres.push(ligne(i));
  const pas = Math.max(1, Math.ceil(lignes / POINTS));
  const valeurs = colonnes.map(() => []);
  const rangs = [];
  for (let r = 0; r < lignes; r += pas) rangs.push(r);
  if (lignes > 0 && rangs[rangs.length - 1] !== lignes - 1) rangs.push(lignes - 1);
  for (const r of rangs) ligne(r + 1).forEach((v, c) => valeurs[c] && valeurs[c].push(v === "" ? NaN : Number(v)));
  const echantillon = {};
  colonnes.forEach((nom, c) => (echantillon[nom] = valeurs[c]));
  return { colonnes, lignes, premieres, pas, rangs, echantillon };
}

// The report as the page shows it: whole, or its first and last lines
// around those left out.
function rapport(octets) {
  const fins = finsDeLignes(octets);
  if (fins.length <= RAPPORTDEBUT + RAPPORTFIN) return { debut: decodeur.decode(octets), fin: "", omises: 0 };
  const coupure = fins[RAPPORTDEBUT - 1] + 1;
  const reprise = fins[fins.length - RAPPORTFIN - 1] + 1;
  return {
    debut: decodeur.decode(octets.subarray(0, coupure)),
    fin: decodeur.decode(octets.subarray(reprise)),
    omises: fins.length - RAPPORTDEBUT - RAPPORTFIN,
  };
}

// What the exact means promise of a replication: its rabbit-months (the
// work it takes), and the months when it is done with each month, for the
// progress; the largest mean and its month. From the exact rows, one in
// `pas`: each sampled month stands for those up to the next.
function attendu(theorie) {
  const { mois, vivants } = theorie.echantillon;
  const cumul = [];
  let travail = 0;
  let maximum = 0;
  let moisMaximum = 0;
  for (let i = 0; i < mois.length; i++) {
    const largeur = i + 1 < mois.length ? mois[i + 1] - mois[i] : 1;
    travail += vivants[i] * largeur;
    cumul.push(travail);
    if (vivants[i] > maximum) [maximum, moisMaximum] = [vivants[i], mois[i]];
  }
  return { mois, cumul, travail, maximum, moisMaximum };
}

// The share of the expected work done after `rangees` rows of months.
function avancement(rangees, L, n, a) {
  if (!a || !(a.travail > 0)) return rangees / (n * L);
  const faites = Math.floor(rangees / L);
  const mois = (rangees % L) - 1; // the last month written of the one running
  let i = 0;
  while (i + 1 < a.mois.length && a.mois[i + 1] <= mois) i++;
  const courante = mois < 0 ? 0 : a.cumul[i];
  return Math.min(1, (faites * a.travail + courante) / (n * a.travail));
}

// The quantile of sorted values by the nearest rank, as the sweep's fan
// chart takes it: a count, never half a rabbit.
function quantile(tries, p) {
  return tries[Math.max(0, Math.ceil(tries.length * p) - 1)];
}

// The replications' months for the charts, from the living of each month
// row written so far: for the replications done, at each month drawn, the
// quantiles, the mean, how many are alive and how many count more than the
// quasi-extinction threshold; the lines of the first TRACES of them and of
// the one running, and where each died out.
function echantillon(vivants, L, rangees, seuil) {
  const faites = Math.floor(rangees / L);
  const enCours = rangees % L;
  const pas = Math.max(1, Math.ceil(L / POINTS));
  const mois = [];
  for (let m = 0; m < L; m += pas) mois.push(m);
  if (mois[mois.length - 1] !== L - 1) mois.push(L - 1);
  const P = mois.length;
  const quantiles = QUANTILES.map(() => new Float64Array(P));
  const moyenne = new Float64Array(P);
  const vivantes = new Float64Array(P);
  const auDela = new Float64Array(P);
  const colonne = new Float64Array(faites);
  mois.forEach((m, i) => {
    let somme = 0,
      nonNuls = 0,
      auDessus = 0;
    for (let r = 0; r < faites; r++) {
      const v = vivants[r * L + m];
      colonne[r] = v;
      somme += v;
      if (v > 0) nonNuls++;
      if (v > seuil) auDessus++;
    }
    if (faites === 0) return;
    colonne.sort();
    QUANTILES.forEach((p, q) => (quantiles[q][i] = quantile(colonne, p)));
    moyenne[i] = somme / faites;
    vivantes[i] = nonNuls;
    auDela[i] = auDessus;
  });
  const dessinees = Math.min(faites, TRACES, Math.max(1, Math.floor(POINTSTRACES / P)));
  const traces = [];
  const trace = (r, longueur) => {
    const valeurs = [];
    for (let i = 0; i < P && mois[i] < longueur; i++) valeurs.push(vivants[r * L + mois[i]]);
    let extinction = -1;
    for (let m = 0; m < longueur; m++)
      if (vivants[r * L + m] === 0) {
        extinction = m;
        break;
      }
    traces.push({ valeurs, extinction, finie: longueur === L });
  };
  for (let r = 0; r < dessinees; r++) trace(r, L);
  if (enCours > 0) trace(faites, enCours);
  return { mois, faites, quantiles, moyenne, vivantes, auDela, seuil, traces, dessinees, rangees };
}

function progres(rangees, total) {
  const L = lapins._explorateurMoisParReplication();
  const n = lapins._explorateurReplications();
  const message = { type: "progres", id: suivi.id, rangees, total };
  if (L > 0) {
    message.replication = Math.min(n, Math.floor(rangees / L) + 1);
    message.mois = (rangees % L) - 1;
    message.part = avancement(rangees, L, n, suivi.attendu);
    const maintenant = performance.now();
    // Rows that come slower than the module tells of them (20 times a
    // second): months that grow long, after which the next row may be
    // minutes away. The replications so far are drawn then, and otherwise
    // now and then: the more they are, the less often.
    const lentes = maintenant - suivi.dernier > 100 && maintenant - suivi.dessine >= 8 * suivi.cout;
    suivi.dernier = maintenant;
    if (maintenant >= suivi.prochain || lentes) {
      message.echantillon = echantillon(vivantsEcrits(rangees), L, rangees, suivi.seuil);
      suivi.cout = performance.now() - maintenant;
      suivi.dessine = maintenant;
      suivi.prochain = performance.now() + Math.max(suivi.intervalle, 8 * suivi.cout);
    }
  } else message.part = total > 0 ? rangees / total : 0;
  self.postMessage(message);
}

function vivantsEcrits(rangees) {
  return new Float64Array(lapins.HEAPU8.buffer, lapins._explorateurVivants() >>> 0, rangees);
}

function lancer(m) {
  const debut = performance.now();
  const fin = (code, sorties, autres) =>
    self.postMessage(
      {
        type: "fini",
        id: m.id,
        code,
        message: texte(lapins._explorateurMessage()),
        sorties,
        duree: performance.now() - debut,
        ...autres,
      },
      Object.values(sorties).map((o) => o.buffer),
    );
  // The exact model's sorts, on their own.
  let code = lapins.ccall("explorateurLancer", "number", ["string", "number"], [m.arguments, 1]);
  if (code !== 0) return fin(code, {});
  const exactes = sortiesEcrites(m.sortes);
  const tables = {};
  for (const sorte in exactes) tables[sorte] = tableau(exactes[sorte]);
  const parAge = texte(lapins._explorateurStructureParAge());
  const quasiExtinction = {
    seuil: lapins._explorateurSeuil(),
    sans: texte(lapins._explorateurSansQuasiExtinction()),
  };
  suivi = {
    id: m.id,
    attendu: tables.theorie ? attendu(tables.theorie) : null,
    seuil: quasiExtinction.seuil,
    // The first row drawn at once, the running replication with it.
    prochain: 0,
    intervalle: 250,
    dernier: performance.now(),
    dessine: 0,
    cout: 0,
  };
  self.postMessage(
    {
      type: "exactes",
      id: m.id,
      sorties: exactes,
      tables,
      structureParAge: parAge ? tableau(new TextEncoder().encode(parAge)) : null,
      quasiExtinction,
      attendu: suivi.attendu,
      replications: lapins._explorateurReplications(),
      duree: performance.now() - debut,
    },
    Object.values(exactes).map((o) => o.buffer),
  );
  // Then the replications.
  const debutReplications = performance.now();
  code = lapins.ccall("explorateurLancer", "number", ["string", "number"], [m.arguments, 0]);
  if (code !== 0) return fin(code, {});
  const sorties = sortiesEcrites(m.sortes);
  const autres = { tables: {}, dureeReplications: performance.now() - debutReplications };
  for (const sorte in sorties)
    if (sorte === "rapport") autres.rapport = rapport(sorties[sorte]);
    else if (sorte !== "mois") autres.tables[sorte] = tableau(sorties[sorte]);
  const L = lapins._explorateurMoisParReplication();
  const rangees = lapins._explorateurRangees();
  if (L > 0) autres.echantillon = echantillon(vivantsEcrits(rangees), L, rangees, suivi.seuil);
  fin(0, sorties, autres);
}

self.onmessage = (evenement) => {
  const m = evenement.data;
  if (m.type === "demarrer") {
    creerLapins({
      instantiateWasm(imports, recevoir) {
        WebAssembly.instantiate(m.module, imports).then((instance) => recevoir(instance, m.module));
        return {};
      },
      wasmMemory: new WebAssembly.Memory({ initial: 256, maximum: m.pages }),
      progres,
      print() {},
      printErr(ligne) {
        self.postMessage({ type: "journal", ligne });
      },
    }).then((module) => {
      lapins = module;
      self.postMessage({
        type: "pret",
        description: JSON.parse(texte(lapins._explorateurDescription())),
        seuil: lapins._explorateurSeuil(),
      });
    });
  } else if (m.type === "verifier") {
    const message = texte(lapins.ccall("explorateurVerifier", "number", ["string"], [m.arguments]));
    self.postMessage({ type: "verifie", id: m.id, message });
  } else if (m.type === "lancer") {
    lancer(m);
  }
};
