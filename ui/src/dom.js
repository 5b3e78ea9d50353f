// Small builders for the page's blocks. Every value goes in as text.

export function el(tag, className, text) {
  const element = document.createElement(tag);
  if (className) {
    element.className = className;
  }
  if (text !== undefined) {
    element.textContent = text;
  }
  return element;
}

export function div(className, text) {
  return el('div', className, text);
}

export function row(label, value) {
  const element = div('info-row');
  element.append(el('span', 'label', label), el('span', 'value', `${value}`));
  return element;
}

export function card(...rows) {
  const element = div('card');
  element.append(...rows);
  return element;
}

export function button(text, onClick, className = 'btn') {
  const element = el('button', className, text);
  element.type = 'button';
  element.addEventListener('click', onClick);
  return element;
}
