// Page helpers for a browser that runs scripts; the client's own view runs none.
function changeImageState(img, over) {
    img.style.opacity = over ? "0.8" : "1";
}
function setFullHeight(id) {
    var t = document.getElementById(id);
    if (t) t.style.height = (document.documentElement.clientHeight || document.body.clientHeight) + "px";
}
