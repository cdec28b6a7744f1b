// The explorer's worker: the model's module (creerLapins, emscripten's
// factory, comes first in this script), one execution at a time. The page
// sends the compiled module and the size of its memory, then experiments; it
// ends the worker to cancel one.
"use strict";
let lapins = null;
let execution = 0; // the id of the run in progress

function texte(pointeur) {
  return lapins.UTF8ToString(pointeur);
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
      progres(faits, total) {
        self.postMessage({ type: "progres", id: execution, faits, total });
      },
      print() {},
      printErr(ligne) {
        self.postMessage({ type: "journal", ligne });
      },
    }).then((module) => {
      lapins = module;
      self.postMessage({ type: "pret", description: JSON.parse(texte(lapins._explorateurDescription())) });
    });
  } else if (m.type === "verifier") {
    const message = texte(lapins.ccall("explorateurVerifier", "number", ["string"], [m.arguments]));
    self.postMessage({ type: "verifie", id: m.id, message });
  } else if (m.type === "lancer") {
    execution = m.id;
    const debut = performance.now();
    const code = lapins.ccall("explorateurLancer", "number", ["string"], [m.arguments]);
    const duree = performance.now() - debut;
    const sorties = {};
    const transferes = [];
    if (code === 0) {
      m.sortes.forEach((sorte, i) => {
        const taille = lapins._explorateurTaille(i);
        if (taille < 0) return; // left out: too large for the page
        const debutSortie = lapins._explorateurSortie(i) >>> 0;
        const octets = lapins.HEAPU8.slice(debutSortie, debutSortie + taille);
        sorties[sorte] = octets;
        transferes.push(octets.buffer);
      });
    }
    const message = texte(lapins._explorateurMessage());
    self.postMessage({ type: "fini", id: m.id, code, message, sorties, duree }, transferes);
  }
};
